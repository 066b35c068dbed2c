#include "cli/CliApplication.h"
#include "platform/GStreamerMediaFramework.h"
#include "platform/PreferenceStore.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int interruptPipe[2] = {-1, -1};

void onInterrupt(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(interruptPipe[1], &byte, 1);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Pelko"));
    QCoreApplication::setApplicationName(QStringLiteral("Pelko Converter"));

    // Ctrl-C reaches the event loop through a socket pair, the one thing a handler may do.
    pelko::CliInterrupt interrupt;
    std::unique_ptr<QSocketNotifier> notifier;
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, interruptPipe) == 0) {
        notifier = std::make_unique<QSocketNotifier>(interruptPipe[0], QSocketNotifier::Read);
        QObject::connect(notifier.get(), &QSocketNotifier::activated, &interrupt, [&interrupt] {
            char byte = 0;
            [[maybe_unused]] const ssize_t read = ::read(interruptPipe[0], &byte, 1);
            Q_EMIT interrupt.interrupted();
        });
        struct sigaction action = {};
        action.sa_handler = onInterrupt;
        ::sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        ::sigaction(SIGINT, &action, nullptr);
    }

    pelko::SettingsPreferenceStore preferences;
    QTextStream out(stdout);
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
    return QCoro::waitFor(pelko::runCli(QCoreApplication::arguments().mid(1), environment));
}
