#include "cli/CliApplication.h"
#include "platform/GStreamerMediaFramework.h"
#include "platform/PreferenceStore.h"

#include <QCoreApplication>
#include <QIODevice>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int interruptPipe[2] = {-1, -1};

void onStopSignal(int)
{
    const int savedErrno = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(interruptPipe[1], &byte, 1);
    errno = savedErrno;
}

// Ctrl-C, SIGTERM and SIGHUP reach the event loop through a socket pair, the one thing a
// handler may do; a signal that comes before the loop runs waits in the pair. Children
// leave the pair behind (close-on-exec), and a flood of signals never blocks the handler.
bool catchStopSignals()
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, interruptPipe) != 0)
        return false;
    struct sigaction action = {};
    action.sa_handler = onStopSignal;
    ::sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : {SIGINT, SIGTERM, SIGHUP})
        ::sigaction(signal, &action, nullptr);
    return true;
}

// Standard output that outlives its reader (`| head -1`): with SIGPIPE ignored the failed
// write interrupts the command, which then stops in order, and later output is dropped.
class StandardOutput : public QIODevice {
public:
    explicit StandardOutput(pelko::CliInterrupt &interrupt)
        : m_interrupt(interrupt)
    {
        open(QIODevice::WriteOnly | QIODevice::Unbuffered);
    }

    [[nodiscard]] bool isSequential() const override { return true; }

protected:
    qint64 readData(char *, qint64) override { return -1; }

    qint64 writeData(const char *data, qint64 size) override
    {
        qint64 written = 0;
        while (!m_readerGone && written < size) {
            const ssize_t count =
                ::write(STDOUT_FILENO, data + written, static_cast<size_t>(size - written));
            if (count >= 0) {
                written += count;
            } else if (errno == EPIPE) {
                m_readerGone = true;
                m_interrupt.raise();
            } else if (errno != EINTR) {
                return -1;
            }
        }
        return size;
    }

private:
    pelko::CliInterrupt &m_interrupt;
    bool m_readerGone = false;
};

} // namespace

int main(int argc, char *argv[])
{
    const bool catching = catchStopSignals();
    ::signal(SIGPIPE, SIG_IGN);

    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Pelko"));
    QCoreApplication::setApplicationName(QStringLiteral("Pelko Converter"));

    pelko::CliInterrupt interrupt;
    std::unique_ptr<QSocketNotifier> notifier;
    if (catching) {
        notifier = std::make_unique<QSocketNotifier>(interruptPipe[0], QSocketNotifier::Read);
        QObject::connect(notifier.get(), &QSocketNotifier::activated, &interrupt, [&interrupt] {
            char bytes[64];
            while (::read(interruptPipe[0], bytes, sizeof bytes) > 0) {
            }
            interrupt.raise();
        });
    }

    pelko::SettingsPreferenceStore preferences;
    StandardOutput standardOutput(interrupt);
    QTextStream out(&standardOutput);
    QTextStream err(stderr);
    const pelko::CliEnvironment environment{
        .preferences = preferences,
        .searchPaths = pelko::FFmpegSearchPaths::platformDefault(),
        .mediaFramework = std::make_shared<pelko::GStreamerMediaFramework>(),
        .out = out,
        .err = err,
        .interrupt = &interrupt,
        .terminal = ::isatty(STDOUT_FILENO) == 1,
    };
    const int status =
        QCoro::waitFor(pelko::runCli(QCoreApplication::arguments().mid(1), environment));
    out.flush();
    err.flush();
    // Also when the last output found its reader gone: what was asked for was not all shown.
    return interrupt.isRaised() ? pelko::CliExit::interrupted : status;
}
