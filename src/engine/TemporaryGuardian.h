#pragma once

#include <QString>

namespace pelko {

// Removes the program's temporary outputs however it ends, also where no clean-up of its
// own can run: SIGKILL, the out-of-memory killer, Qt's _exit() on a lost display. A small
// process forked from the program (no other program is run) learns each temporary file or
// folder over a socket; when the socket closes without a clean end, it removes those still
// watched, each only while its name still leads to the very item watched.
class TemporaryGuardian {
public:
    // Starts the guardian: one per program, first thing in main, before Qt or anything
    // else starts a thread, since the guardian is forked from the program as it is then.
    TemporaryGuardian();
    // The clean end: declared first in main, it goes last, when everything that made a
    // temporary output has removed it. A program that never gets here (killed, or ended
    // by exit() or _exit() from within) leaves the guardian to remove what is still
    // watched.
    ~TemporaryGuardian();
    TemporaryGuardian(const TemporaryGuardian &) = delete;
    TemporaryGuardian &operator=(const TemporaryGuardian &) = delete;

    // From any thread; nothing without a guardian. `path` names a regular file, or a
    // folder of the program's own whose files (one level deep) go with it; it is known by
    // its device and inode as they are now.
    static void watch(const QString &path);
    // The program has removed or moved it: the guardian forgets it.
    static void release(const QString &path);
};

} // namespace pelko
