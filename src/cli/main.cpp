#include "cli/CliApplication.h"
#include "engine/TemporaryGuardian.h"
#include "platform/GStreamerMediaFramework.h"
#include "platform/PreferenceStore.h"
#include "platform/StopSignals.h"

#include <QCoreApplication>
#include <QIODevice>

#include <cerrno>
#include <csignal>
#include <unistd.h>

namespace {

// Standard output that outlives its reader (`| head -1`): with SIGPIPE ignored the failed
// write interrupts the command, which then stops in order, and later output is dropped.
class StandardOutput : public QIODevice {
public:
    explicit StandardOutput(pelko::CancelToken &interrupt)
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
                m_interrupt.stopQueued();
            } else if (errno != EINTR) {
                return -1;
            }
        }
        return size;
    }

private:
    pelko::CancelToken &m_interrupt;
    bool m_readerGone = false;
};

} // namespace

int main(int argc, char *argv[])
{
    // Before any thread; gone last, as the clean end.
    const pelko::TemporaryGuardian guardian;
    // Ctrl-C, SIGTERM and SIGHUP interrupt the command, which then stops in order.
    pelko::StopSignals::catchSignals();
    ::signal(SIGPIPE, SIG_IGN);

    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Pelko"));
    QCoreApplication::setApplicationName(QStringLiteral("Pelko Converter"));

    pelko::CancelToken interrupt;
    const pelko::StopSignals stopSignals;
    QObject::connect(&stopSignals, &pelko::StopSignals::received, &interrupt,
                     &pelko::CancelToken::stopQueued);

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
    return interrupt.isStopped() ? pelko::CliExit::interrupted : status;
}
