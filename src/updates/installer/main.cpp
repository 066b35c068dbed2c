// The installer of a self-update. "hand-over" runs as the user, started by the application
// as it quits; "install" replaces the bundle, run by the hand-over directly or through
// pkexec, whose polkit action names this program. As root every argument may come from
// someone else, so the install step takes no key from its arguments there and checks the
// rest.
#include "updates/BundleInstaller.h"
#include "updates/BundleSignature.h"
#include "updates/InstallerHandOver.h"

#include <QFile>
#include <QHash>
#include <QStringList>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/signalfd.h>
#include <unistd.h>

using namespace pelko;

namespace {

int usage()
{
    std::fputs("Usage: pelko-update-install hand-over --pid PID --package FILE --target BUNDLE "
               "--version VERSION --running VERSION --report FILE --restart PROGRAM "
               "[--public-key HEX]\n"
               "       pelko-update-install install --target BUNDLE --version VERSION "
               "--running VERSION [--public-key HEX] < PACKAGE\n",
               stderr);
    return 64;
}

// Every option takes one value; an option named twice or unknown is an error.
std::optional<QHash<QString, QString>> options(const QStringList &arguments,
                                               const QStringList &known)
{
    QHash<QString, QString> values;
    for (qsizetype i = 0; i < arguments.size(); i += 2) {
        const QString &name = arguments[i];
        if (!known.contains(name) || i + 1 >= arguments.size() || values.contains(name))
            return std::nullopt;
        values.insert(name, arguments[i + 1]);
    }
    return values;
}

// Root, however it became root: pkexec's variables are no proof either way.
bool runsAsAdministrator()
{
    return ::geteuid() == 0;
}

// The key given on the command line, never to root: whoever had this program started
// could name a key of their own.
std::optional<QByteArray> publicKey(const QHash<QString, QString> &values)
{
    if (!values.contains(QStringLiteral("--public-key")))
        return BundleSignature::builtInPublicKey();
    if (runsAsAdministrator())
        return std::nullopt;
    const QByteArray key =
        QByteArray::fromHex(values.value(QStringLiteral("--public-key")).toLatin1());
    if (key.size() != BundleSignature::publicKeySize)
        return std::nullopt;
    return key;
}

// The stop signals as a descriptor the install step watches while it waits, so that it
// cleans up whatever it waits for. Reset and blocked, they wait for it whatever the caller
// had set; its staging process inherits them blocked and is ended by the step.
int stopSignals()
{
    sigset_t stops;
    sigemptyset(&stops);
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        std::signal(signal, SIG_DFL);
        sigaddset(&stops, signal);
    }
    if (::sigprocmask(SIG_BLOCK, &stops, nullptr) != 0)
        return -1;
    return ::signalfd(-1, &stops, SFD_CLOEXEC);
}

// Descriptors 0 to 2 open, so nothing opened later takes their place.
void openStandardChannels()
{
    for (int channel = 0; channel <= 2; ++channel) {
        if (::fcntl(channel, F_GETFD) < 0)
            ::open("/dev/null", O_RDWR);
    }
}

int handOver(const QStringList &arguments)
{
    const auto values =
        options(arguments, {QStringLiteral("--pid"), QStringLiteral("--package"),
                            QStringLiteral("--target"), QStringLiteral("--version"),
                            QStringLiteral("--running"), QStringLiteral("--report"),
                            QStringLiteral("--restart"), QStringLiteral("--public-key")});
    if (!values)
        return usage();
    const std::optional<QByteArray> key = publicKey(*values);
    bool pidOk = false;
    InstallerHandOver::Request request;
    request.processId = values->value(QStringLiteral("--pid")).toLongLong(&pidOk);
    request.package = values->value(QStringLiteral("--package"));
    request.target = values->value(QStringLiteral("--target"));
    request.offeredVersion = values->value(QStringLiteral("--version"));
    request.runningVersion = values->value(QStringLiteral("--running"));
    request.report = values->value(QStringLiteral("--report"));
    request.restart = values->value(QStringLiteral("--restart"));
    request.installer = QFile::symLinkTarget(QStringLiteral("/proc/self/exe"));
    if (values->contains(QStringLiteral("--public-key")))
        request.publicKey = key.value_or(QByteArray());
    if (!pidOk || !key || request.package.isEmpty() || request.target.isEmpty() ||
        request.installer.isEmpty())
        return usage();
    return InstallerHandOver::run(request);
}

int install(const QStringList &arguments)
{
    const auto values =
        options(arguments, {QStringLiteral("--target"), QStringLiteral("--version"),
                            QStringLiteral("--running"), QStringLiteral("--public-key")});
    if (!values)
        return usage();
    const std::optional<QByteArray> key = publicKey(*values);
    if (!key)
        return usage();
    const int stop = stopSignals();
    if (stop < 0)
        return 1;
    const BundleInstaller::Request request{
        .target = values->value(QStringLiteral("--target")),
        .offeredVersion = values->value(QStringLiteral("--version")),
        .runningVersion = values->value(QStringLiteral("--running")),
        .publicKey = *key,
        .limits = {},
        .asAdministrator = runsAsAdministrator(),
    };
    return BundleInstaller::serve(STDIN_FILENO, STDOUT_FILENO, request, stop);
}

} // namespace

int main(int argc, char *argv[])
{
    openStandardChannels();
    std::signal(SIGPIPE, SIG_IGN);
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments.append(QFile::decodeName(argv[i]));
    if (arguments.isEmpty())
        return usage();
    const QString command = arguments.takeFirst();
    if (command == u"hand-over")
        return handOver(arguments);
    if (command == u"install")
        return install(arguments);
    return usage();
}
