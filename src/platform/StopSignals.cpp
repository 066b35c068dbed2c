#include "StopSignals.h"

#include <cerrno>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace pelko {

namespace {

int signalPair[2] = {-1, -1};

void onStopSignal(int signal)
{
    const int savedErrno = errno;
    const auto byte = static_cast<unsigned char>(signal);
    [[maybe_unused]] const ssize_t written = ::write(signalPair[1], &byte, 1);
    errno = savedErrno;
}

} // namespace

// Writing to a socket pair is the one thing the handler may do. Children leave the pair
// behind (close-on-exec), and a flood of signals never blocks the handler.
bool StopSignals::catchSignals()
{
    if (signalPair[0] >= 0)
        return true;
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, signalPair) != 0)
        return false;
    struct sigaction action = {};
    action.sa_handler = onStopSignal;
    ::sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : {SIGINT, SIGTERM, SIGHUP})
        ::sigaction(signal, &action, nullptr);
    return true;
}

StopSignals::StopSignals(QObject *parent)
    : QObject(parent)
{
    if (signalPair[0] < 0)
        return;
    m_notifier = std::make_unique<QSocketNotifier>(signalPair[0], QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, [this] {
        unsigned char numbers[64];
        ssize_t count = 0;
        while ((count = ::read(signalPair[0], numbers, sizeof numbers)) > 0) {
            for (ssize_t i = 0; i < count; ++i)
                Q_EMIT received(numbers[i]);
        }
    });
}

} // namespace pelko
