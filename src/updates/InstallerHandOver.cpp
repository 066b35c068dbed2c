/*
 * Replaces the installed program from a separate process and decides whether the new copy stays.
 * run() waits until the old process is gone, then install() starts a child that reads the package
 * on standard input and talks over a socket on standard output. When that child reports the swap,
 * the new program is started and watched through a pipe, and the verdict goes back over the same
 * socket. The result travels up as an optional text: absent means success, a text goes into the
 * report file before the old program is started again.
 */
#include "updates/InstallerHandOver.h"

#include "updates/BundleInstaller.h"
#include "updates/UpdateFailures.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

#include <optional>
#include <thread>
#include <vector>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace pelko::InstallerHandOver {

namespace {

using namespace std::chrono_literals;

// The install step may wait for a person at the password prompt, then unpacks.
constexpr auto installTimeout = 1h;
// Given separately to the wait for the step's last line and to the wait for its exit, so the two
// can add up to four minutes.
constexpr auto finishTimeout = 2min;

QString packageKept(const QString &package)
{
    return QStringLiteral(" The downloaded package is kept at %1.").arg(package);
}

void waitForExit(qint64 processId)
{
    // Signal 0 only asks whether the process exists. EPERM means it does but belongs to another
    // user, so the wait goes on. An id of 0 or less is skipped because kill() would take it for a
    // whole process group.
    while (processId > 0 && (::kill(pid_t(processId), 0) == 0 || errno == EPERM))
        std::this_thread::sleep_for(100ms);
}

// A child with the default signal handling of a fresh program.
void resetSignals()
{
    // A blocked mask and ignored signals survive execv, so they are undone in the child just
    // before it.
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    for (const int signal : {SIGPIPE, SIGHUP, SIGINT, SIGTERM})
        ::signal(signal, SIG_DFL);
}

std::vector<char *> argumentVector(std::vector<QByteArray> &storage)
{
    // The pointers lead into `storage`, which must stay alive and unchanged until execv has run.
    // The closing null is how execv finds the end.
    std::vector<char *> pointers;
    for (QByteArray &argument : storage)
        pointers.push_back(argument.data());
    pointers.push_back(nullptr);
    return pointers;
}

std::vector<QByteArray> encodedArguments(const QStringList &arguments)
{
    std::vector<QByteArray> encoded;
    for (const QString &argument : arguments)
        encoded.push_back(QFile::encodeName(argument));
    return encoded;
}

// Starts the install step with the package as its standard input and the channel as its
// standard output; -1 when it cannot start.
pid_t startInstallStep(const QStringList &command, int package, int channel)
{
    // Built before the fork: in the child of a threaded process another thread may have held the
    // allocator's lock, so allocating there could hang.
    std::vector<QByteArray> storage = encodedArguments(command);
    const std::vector<char *> argv = argumentVector(storage);
    const pid_t child = ::fork();
    if (child == 0) {
        resetSignals();
        // The copies made by dup2 lose the close-on-exec flag, so the step keeps just these two,
        // while the originals close at execv. Standard error is inherited as it is.
        if (::dup2(package, STDIN_FILENO) < 0 || ::dup2(channel, STDOUT_FILENO) < 0)
            ::_exit(127);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    return child;
}

// Starts a program in a session of its own with nothing on its standard channels; with
// `ready`, descriptor 3 is the write end of that pipe.
pid_t startProgram(const QString &program, int ready)
{
    std::vector<QByteArray> storage = encodedArguments({program});
    const std::vector<char *> argv = argumentVector(storage);
    const pid_t child = ::fork();
    if (child == 0) {
        resetSignals();
        ::setsid();
        const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
        // These copies stay open across execv, while `null` itself closes there.
        for (const int channel : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO})
            ::dup2(null, channel);
        // Without a pipe the variable is removed, or a value inherited from this process would
        // send the program writing to a descriptor that is not its own.
        if (ready >= 0) {
            // dup2 onto itself would keep the close-on-exec flag.
            if (ready == readyDescriptor)
                ::fcntl(ready, F_SETFD, 0);
            else
                ::dup2(ready, readyDescriptor);
            ::setenv(readyVariable, QByteArray::number(readyDescriptor).constData(), 1);
        } else {
            ::unsetenv(readyVariable);
        }
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    return child;
}

// The exit status of a child once it has ended within `timeout`.
std::optional<int> exitWithin(pid_t child, std::chrono::milliseconds timeout)
{
    // The steady clock keeps the deadline right when the system time is changed.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        int status = 0;
        // Asked before the deadline is looked at, so a timeout of 0 still collects a child that
        // has already ended.
        const pid_t ended = ::waitpid(child, &status, WNOHANG);
        // A death by signal is told as 128 plus its number, as shells do: SIGKILL, 9, gives 137.
        if (ended == child)
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        // Absent covers both a child still running and one that waitpid cannot report on.
        if (ended < 0 || std::chrono::steady_clock::now() >= deadline)
            return std::nullopt;
        std::this_thread::sleep_for(20ms);
    }
}

// True when the program says it is up, ends well at once (handing over to a copy already
// running) or is still running when the time is up.
bool startedWell(const QString &program, std::chrono::milliseconds timeout)
{
    int pipe[2];
    if (::pipe2(pipe, O_CLOEXEC) != 0)
        return false;
    // This process closes its write end right after the fork, leaving the child's as the last one.
    // Otherwise the end of the child would not close the pipe and poll would sit out the whole
    // timeout.
    const pid_t child = startProgram(program, pipe[1]);
    ::close(pipe[1]);
    if (child < 0) {
        ::close(pipe[0]);
        return false;
    }
    const auto started = std::chrono::steady_clock::now();
    pollfd wait{pipe[0], POLLIN, 0};
    int ready = 0;
    do {
        ready = ::poll(&wait, 1, int(timeout.count()));
    } while (ready < 0 && errno == EINTR);
    char byte = 0;
    // A closed pipe wakes poll too, but read then returns 0, so just a real byte counts as the
    // program's word.
    const bool said = ready > 0 && ::read(pipe[0], &byte, 1) == 1;
    ::close(pipe[0]);
    if (said || ready == 0)
        return true;
    // The pipe closed without a word: the program ended, or closed it and runs on.
    const auto left = timeout - std::chrono::duration_cast<std::chrono::milliseconds>(
                                    std::chrono::steady_clock::now() - started);
    // What is left of the same timeout: with 30000 ms given and the pipe closed after 400 ms, the
    // exit is awaited for 29600 ms. The floor of 0 covers a poll that overran.
    const std::optional<int> status = exitWithin(child, std::max(left, 0ms));
    // No status means it is still running, which counts as up. An exit of 1 or a crash, 139 for
    // SIGSEGV, counts as not started.
    return !status || *status == 0;
}

void writeReport(const QString &path, const QString &text)
{
    if (path.isEmpty())
        return;
    QDir().mkpath(QFileInfo(path).path());
    // QSaveFile writes beside the report and renames on commit, so a reader finds either the
    // former report or the whole new one.
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(text.toUtf8());
    file.commit();
}

// The reason an install step that said nothing gave by its exit status.
QString silentFailure(const Request &request, bool administrator, std::optional<int> status)
{
    // pkexec ends with 126 when the prompt is dismissed and 127 when authorization fails. Without
    // pkexec these numbers do not carry that meaning, so they fall to the general text, as does an
    // absent status.
    if (administrator && status == 126)
        return QStringLiteral("Administrator rights to replace %1 were not granted.")
            .arg(request.target);
    if (administrator && status == 127)
        return QStringLiteral("Administrator rights to replace %1 could not be obtained.")
            .arg(request.target);
    return UpdateFailures::installerStopped();
}

QStringList withKeyArgument(QStringList arguments, const Request &request, bool withKey)
{
    // Hex keeps the raw key bytes intact as a command-line argument.
    if (withKey)
        arguments +=
            {QStringLiteral("--public-key"), QString::fromLatin1(request.publicKey.toHex())};
    return arguments;
}

// Runs the install step; the reason of its failure, or absent once the new version runs.
std::optional<QString> install(const Request &request)
{
    const bool administrator = needsAdministrator(request.target);
    QStringList command{request.installer};
    if (administrator) {
        // execv does not search the path, so a bare name is resolved to a full one here.
        const QString pkexec = QDir::isAbsolutePath(request.pkexec)
                                   ? request.pkexec
                                   : QStandardPaths::findExecutable(request.pkexec);
        if (pkexec.isEmpty())
            return QStringLiteral("Replacing %1 needs administrator rights, and pkexec is not "
                                  "installed.")
                .arg(request.target);
        // pkexec goes in front and takes the rest as the command to run: pkexec, the installer,
        // "install", then its options.
        command.prepend(pkexec);
    }
    command += installArguments(request, !administrator && !request.publicKey.isEmpty());

    // Opened with the user's own rights and handed on as a descriptor, so the step reads this very
    // file even if the name later leads elsewhere. O_NOFOLLOW refuses a link as the last part of
    // the path.
    const int package =
        ::open(QFile::encodeName(request.package).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (package < 0)
        return UpdateFailures::notFound();
    // A socket pair carries both directions: the step reports on its standard output and gets the
    // verdict over that same descriptor, which a pipe could not do.
    int channel[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, channel) != 0) {
        ::close(package);
        return UpdateFailures::writeFailed(errno);
    }
    // Both descriptors now live on in the step, and closing them here lets a read on channel[0]
    // see the end when the step dies.
    const pid_t step = startInstallStep(command, package, channel[1]);
    ::close(package);
    ::close(channel[1]);
    if (step < 0) {
        ::close(channel[0]);
        return QStringLiteral("The installer cannot start.");
    }

    std::optional<QString> failure;
    const std::optional<QByteArray> line = BundleInstaller::readLine(channel[0], installTimeout);
    if (line == QByteArray(BundleInstaller::swappedLine)) {
        const bool started =
            startedWell(request.target + u'/' + QLatin1String(BundleInstaller::bundleProgram),
                        request.readyTimeout);
        // Answered in both cases, because the step has swapped the bundle and is waiting to hear
        // which copy stays.
        BundleInstaller::writeLine(channel[0], started ? BundleInstaller::keepLine
                                                       : BundleInstaller::restoreLine);
        // Also read after a restore, which gives the step time to answer before run() starts the
        // old program again.
        const std::optional<QByteArray> outcome =
            BundleInstaller::readLine(channel[0], finishTimeout);
        // Tested first: once the new program has failed to start, that is the reason shown,
        // whatever the step answered.
        if (!started) {
            failure = QStringLiteral("Pelko Converter %1 did not start, so the installed copy "
                                     "was kept.")
                          .arg(request.offeredVersion);
        } else if (outcome != QByteArray(BundleInstaller::keptLine)) {
            failure =
                QStringLiteral("The installer stopped while replacing %1.").arg(request.target);
        }
    } else if (line && line->startsWith(BundleInstaller::failedPrefix)) {
        // The rest of the line after the prefix is the step's own reason.
        failure = QString::fromUtf8(line->mid(qsizetype(qstrlen(BundleInstaller::failedPrefix))));
    } else {
        ::close(channel[0]);
        // Reached when no line came or an unknown one did, so the exit status is the one clue
        // left. The channel is closed beforehand so that a step still reading from it is not kept
        // waiting.
        return silentFailure(request, administrator, exitWithin(step, finishTimeout));
    }
    ::close(channel[0]);
    // The status is not needed after a spoken outcome; the wait lets the step finish and collects
    // it.
    exitWithin(step, finishTimeout);
    return failure;
}

} // namespace

QStringList handOverArguments(const Request &request, bool withKey)
{
    return withKeyArgument(
        {QStringLiteral("hand-over"), QStringLiteral("--pid"), QString::number(request.processId),
         QStringLiteral("--package"), request.package, QStringLiteral("--target"), request.target,
         QStringLiteral("--version"), request.offeredVersion, QStringLiteral("--running"),
         request.runningVersion, QStringLiteral("--report"), request.report,
         QStringLiteral("--restart"), request.restart},
        request, withKey);
}

QStringList installArguments(const Request &request, bool withKey)
{
    return withKeyArgument({QStringLiteral("install"), QStringLiteral("--target"), request.target,
                            QStringLiteral("--version"), request.offeredVersion,
                            QStringLiteral("--running"), request.runningVersion},
                           request, withKey);
}

bool needsAdministrator(const QString &target)
{
    const QByteArray parent = QFile::encodeName(QFileInfo(target).path());
    const QByteArray path = QFile::encodeName(target);
    // Replacing an entry changes its folder, so the folder's rights are tested first. A target
    // that does not exist yet depends on the folder alone; an existing one must be writable too.
    if (::access(parent.constData(), W_OK | X_OK) != 0)
        return true;
    return ::access(path.constData(), F_OK) == 0 && ::access(path.constData(), W_OK | X_OK) != 0;
}

int run(const Request &asked)
{
    // Comes before everything else, so the bundle is not swapped under the running program.
    waitForExit(asked.processId);
    // The install step may run as root, which installs only where no link leads.
    Request request = asked;
    const QFileInfo target(asked.target);
    // Links are resolved in the folder but not in the last name: with /home/u/apps leading to
    // /data/apps, /home/u/apps/X becomes /data/apps/X. A folder that does not exist resolves to an
    // empty path and the target stays as asked.
    if (const QString parent = QFileInfo(target.path()).canonicalFilePath(); !parent.isEmpty())
        request.target = parent + u'/' + target.fileName();
    const std::optional<QString> failure = install(request);
    if (!failure) {
        QFile::remove(request.package);
        return 0;
    }
    // Written before the restart, since the restarted program is the one to find it.
    writeReport(request.report, UpdateFailures::shown(*failure) + packageKept(request.package));
    if (!request.restart.isEmpty())
        startProgram(request.restart, -1);
    return 1;
}

} // namespace pelko::InstallerHandOver
