#pragma once

#include <QIODevice>
#include <QtGlobal>

class QProcess;

namespace pelko {

// Prepares every child the program starts, before it starts:
// - it leads a session of its own, so a terminal's Ctrl-C or hang-up reaches only the
//   program, which then stops its children in order;
// - it is killed when the thread that started it ends (PR_SET_PDEATHSIG), so a program
//   that crashes or is killed leaves no encoder running on its own;
// - it starts with the default action for SIGPIPE, whatever the program chose for itself;
// - it keeps `inheritedDescriptor` open, when one is given: a descriptor of the program's
//   that every other child must not see, so the program holds it close-on-exec;
// - its data (heap and private mappings) is held to `dataLimit` bytes, when one is given:
//   a child reading untrusted media dies there instead of taking the machine's memory;
// - the program's handlers for the stop signals (SIGINT, SIGTERM, SIGHUP) never run in it:
//   they are reset to the default before the signals are unblocked again (see
//   startChildProcess). A signal aimed at the program while the child was still in its
//   process group is dropped there.
void prepareChildProcess(QProcess &process, int inheritedDescriptor = -1, qint64 dataLimit = 0);

// Starts `process` (program and arguments set) with the stop signals blocked in the
// calling thread, so that none lands in the child between its creation and its reset:
// Qt creates it sharing the program's memory, on a small stack. A signal that comes
// meanwhile is delivered to the program once the child is started.
void startChildProcess(QProcess &process, QIODevice::OpenMode mode);

} // namespace pelko
