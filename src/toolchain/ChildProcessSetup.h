#pragma once

class QProcess;

namespace pelko {

// Prepares every child the program starts, before it starts:
// - it leads a session of its own, so a terminal's Ctrl-C or hang-up reaches only the
//   program, which then stops its children in order;
// - it is killed when the thread that started it ends (PR_SET_PDEATHSIG), so a program
//   that crashes or is killed leaves no encoder running on its own;
// - it starts with the default action for SIGPIPE, whatever the program chose for itself.
void prepareChildProcess(QProcess &process);

} // namespace pelko
