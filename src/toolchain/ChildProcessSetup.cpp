/*
 * Arranges what a child does between fork and exec, and starts it. The two functions are a pair:
 * prepareChildProcess() installs the modifier first, then startChildProcess() blocks the stop
 * signals around the start, and the modifier unblocks them in the child as its last step, once
 * their handlers are reset.
 */
#include "ChildProcessSetup.h"

#include <QProcess>

#include <array>
#include <csignal>
#include <fcntl.h>
#include <pthread.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace pelko {

namespace {

constexpr std::array stopSignals = {SIGINT, SIGTERM, SIGHUP};

sigset_t stopSignalSet()
{
    sigset_t set;
    ::sigemptyset(&set);
    for (const int signal : stopSignals)
        ::sigaddset(&set, signal);
    return set;
}

} // namespace

void prepareChildProcess(QProcess &process, int inheritedDescriptor, qint64 dataLimit)
{
    // Taken before the fork, since getpid() in the child would give the child's own id.
    const pid_t parent = ::getpid();
    const sigset_t stops = stopSignalSet();
    // Runs in the child between fork and exec: async-signal-safe calls only.
    process.setChildProcessModifier([parent, stops, inheritedDescriptor, dataLimit] {
        ::setsid();
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // The program may have died before the death signal was armed.
        if (::getppid() != parent)
            ::_exit(127);
        struct sigaction defaultAction = {};
        defaultAction.sa_handler = SIG_DFL;
        ::sigemptyset(&defaultAction.sa_mask);
        ::sigaction(SIGPIPE, &defaultAction, nullptr);
        // Ignoring first drops a pending one; a signal the program ignores stays ignored.
        struct sigaction ignoreAction = defaultAction;
        ignoreAction.sa_handler = SIG_IGN;
        for (const int signal : stopSignals) {
            // Under nohup, for example, SIGHUP is already ignored and stays so in the child.
            struct sigaction current = {};
            if (::sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN)
                continue;
            ::sigaction(signal, &ignoreAction, nullptr);
            ::sigaction(signal, &defaultAction, nullptr);
        }
        // Clears the close-on-exec flag in the child's copy only; 0 is a valid descriptor, so a
        // negative number means none.
        if (inheritedDescriptor >= 0)
            ::fcntl(inheritedDescriptor, F_SETFD, 0);
        if (dataLimit > 0) {
            // The hard limit equals the soft one, so an unprivileged child cannot raise it again.
            const rlimit limit = {static_cast<rlim_t>(dataLimit), static_cast<rlim_t>(dataLimit)};
            ::setrlimit(RLIMIT_DATA, &limit);
        }
        ::sigprocmask(SIG_UNBLOCK, &stops, nullptr);
    });
}

void startChildProcess(QProcess &process, QIODevice::OpenMode mode)
{
    const sigset_t stops = stopSignalSet();
    // Restoring the saved mask, rather than unblocking, keeps signals blocked that the caller had
    // blocked before.
    sigset_t previous;
    ::pthread_sigmask(SIG_BLOCK, &stops, &previous);
    process.start(mode);
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

} // namespace pelko
