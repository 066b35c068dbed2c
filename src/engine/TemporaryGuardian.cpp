#include "TemporaryGuardian.h"

#include <QDir>
#include <QFile>

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <optional>
#include <string>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <type_traits>
#include <unistd.h>

namespace pelko {

namespace {

enum class Kind : std::uint64_t { watch, release, cleanEnd };

// One message, followed by the path's bytes: a socket of sequenced packets keeps each
// whole and apart. No padding, so every byte sent is set.
struct Header {
    Kind kind = Kind::watch;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
};
static_assert(std::has_unique_object_representations_v<Header>);

struct Identity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;

    bool operator==(const Identity &) const = default;
};

Identity identityOf(const struct stat &status)
{
    return {static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)};
}

// The program's end of the socket; -1 without a guardian.
std::atomic<int> programEnd = -1;

void send(Kind kind, const QByteArray &path, Identity identity = {})
{
    const int socket = programEnd.load();
    if (socket < 0)
        return;
    Header header;
    header.kind = kind;
    header.device = identity.device;
    header.inode = identity.inode;
    iovec parts[] = {{&header, sizeof header},
                     {const_cast<char *>(path.constData()), static_cast<size_t>(path.size())}};
    msghdr message = {};
    message.msg_iov = parts;
    message.msg_iovlen = path.isEmpty() ? 1 : 2;
    // A guardian that is gone raises no SIGPIPE: the call fails, and there is nothing to
    // tell.
    while (::sendmsg(socket, &message, MSG_NOSIGNAL) < 0 && errno == EINTR) {
    }
}

// Absolute, since the guardian works from the root folder; longer paths cannot be opened.
std::optional<QByteArray> guardedPath(const QString &path)
{
    QByteArray absolute = QFile::encodeName(QDir::current().absoluteFilePath(path));
    if (absolute.size() >= PATH_MAX)
        return std::nullopt;
    return absolute;
}

// Removes the entries of the folder open at `folder`, then the folder, which is `name` in
// `parent`. An ffmpeg that is not yet dead may still add its output file meanwhile, so
// an entry that comes late is swept up too; a folder inside it stays.
void removeFolder(int parent, const char *name, int folder)
{
    DIR *entries = ::fdopendir(folder);
    if (!entries) {
        ::close(folder);
        return;
    }
    constexpr int sweeps = 4;
    for (int sweep = 0; sweep < sweeps; ++sweep) {
        ::rewinddir(entries);
        while (const dirent *entry = ::readdir(entries)) {
            if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
                ::unlinkat(folder, entry->d_name, 0);
        }
        if (::unlinkat(parent, name, AT_REMOVEDIR) == 0 || errno != ENOTEMPTY)
            break;
    }
    ::closedir(entries);
}

// Removes `path` only while its name, links not followed, leads to the item watched:
// anything put there since stays. Whoever can put something there can remove it too, so
// the moment between the check and the removal gives no one more than they have.
void removeIfUnchanged(const std::string &path, Identity watched)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return;
    const std::string folderPath = slash == 0 ? std::string("/") : path.substr(0, slash);
    const std::string name = path.substr(slash + 1);
    const int folder = ::open(folderPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0)
        return;
    struct stat status = {};
    if (::fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
        identityOf(status) == watched) {
        if (!S_ISDIR(status.st_mode)) {
            ::unlinkat(folder, name.c_str(), 0);
        } else {
            const int item =
                ::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (item >= 0 && ::fstat(item, &status) == 0 && identityOf(status) == watched)
                removeFolder(folder, name.c_str(), item);
            else if (item >= 0)
                ::close(item);
        }
    }
    ::close(folder);
}

constexpr int ignoredSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

// The guardian's whole life, in the forked child, which starts with the ignored signals
// blocked (`programMask` is the mask to return to): one that came before they were
// ignored is dropped, not acted on. The guardian leaves the program's session, so a
// terminal's Ctrl-C, a hangup or a kill of the program's group do not take it before its
// work, ignores the signals sent to it alone (`pkill -f` matches it: its command line is
// the program's), and holds nothing of the program's (no standard channel, terminal or
// working folder, so a `| tee` sees its end and a disk can be unmounted). Its name comes
// last, once all that is done.
[[noreturn]] void guard(int socket, const sigset_t &programMask)
{
    for (const int signal : ignoredSignals)
        ::signal(signal, SIG_IGN);
    ::sigprocmask(SIG_SETMASK, &programMask, nullptr);
    ::setsid();
    // Above the standard channels, which become /dev/null.
    const int kept = ::fcntl(socket, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    if (kept < 0)
        ::_exit(0);
    const int null = ::open("/dev/null", O_RDWR);
    for (const int channel : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO})
        ::dup2(null, channel);
    const auto keptNumber = static_cast<unsigned>(kept);
    if (keptNumber > STDERR_FILENO + 1)
        ::close_range(STDERR_FILENO + 1, keptNumber - 1, 0);
    ::close_range(keptNumber + 1, ~0U, 0);
    [[maybe_unused]] const int inRoot = ::chdir("/");
    ::prctl(PR_SET_NAME, "pelko-guardian");

    std::map<std::string, Identity> watched;
    char buffer[sizeof(Header) + PATH_MAX];
    for (;;) {
        iovec part = {buffer, sizeof buffer};
        msghdr message = {};
        message.msg_iov = &part;
        message.msg_iovlen = 1;
        const ssize_t size = ::recvmsg(kept, &message, 0);
        if (size < 0 && errno == EINTR)
            continue;
        // The end of the program without a clean end; an error counts alike.
        if (size <= 0)
            break;
        if (static_cast<size_t>(size) < sizeof(Header) || (message.msg_flags & MSG_TRUNC) != 0)
            continue;
        Header header;
        std::memcpy(&header, buffer, sizeof header);
        std::string path(buffer + sizeof header, static_cast<size_t>(size) - sizeof header);
        switch (header.kind) {
        case Kind::watch:
            watched[std::move(path)] = {header.device, header.inode};
            break;
        case Kind::release:
            watched.erase(path);
            break;
        case Kind::cleanEnd:
            ::_exit(0);
        }
    }
    for (const auto &[path, identity] : watched)
        removeIfUnchanged(path, identity);
    // Nothing of the program's exit handlers or leak checks, which are not the guardian's.
    ::_exit(0);
}

} // namespace

TemporaryGuardian::TemporaryGuardian()
{
    int ends[2] = {-1, -1};
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0)
        return;
    sigset_t ignored;
    ::sigemptyset(&ignored);
    for (const int signal : ignoredSignals)
        ::sigaddset(&ignored, signal);
    sigset_t programMask;
    ::sigprocmask(SIG_BLOCK, &ignored, &programMask);
    const pid_t child = ::fork();
    if (child == 0)
        guard(ends[1], programMask);
    ::sigprocmask(SIG_SETMASK, &programMask, nullptr);
    ::close(ends[1]);
    if (child < 0) {
        ::close(ends[0]);
        return;
    }
    programEnd = ends[0];
}

TemporaryGuardian::~TemporaryGuardian()
{
    send(Kind::cleanEnd, {});
    const int socket = programEnd.exchange(-1);
    if (socket >= 0)
        ::close(socket);
}

void TemporaryGuardian::watch(const QString &path)
{
    const std::optional<QByteArray> name = guardedPath(path);
    struct stat status = {};
    if (name && ::lstat(name->constData(), &status) == 0)
        send(Kind::watch, *name, identityOf(status));
}

void TemporaryGuardian::release(const QString &path)
{
    if (const std::optional<QByteArray> name = guardedPath(path))
        send(Kind::release, *name);
}

} // namespace pelko
