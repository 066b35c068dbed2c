#pragma once

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <functional>

#include <sys/types.h>

// Bundles and zip packages made on the spot for the update tests.
namespace pelko::test {

struct ZipEntry {
    enum class Kind { file, folder, link };
    QString name;
    Kind kind = Kind::file;
    // A file's contents or a link's target.
    QByteArray data;
    bool executable = false;
    // The permission bits stored, set-user-id and the like included; 0 means the usual
    // ones for the kind and the executable bit.
    int mode = 0;
};

// Writes the entries, names taken as they are, into a new zip archive.
[[nodiscard]] bool writeZip(const QString &path, const QList<ZipEntry> &entries);

// Every entry under `folder`, named `prefix` + its relative path.
[[nodiscard]] QList<ZipEntry> entriesOf(const QString &folder, const QString &prefix);

enum class Start { well, badly };

// A small bundle: bin/pelko-converter (a script that appends the bundle's version to the
// file named by PELKO_TEST_STARTED, then says it is up on descriptor 3 when the installer
// asks it to, or ends with status 1 when it starts badly), share/pelko-converter/version,
// the desktop entry and a relative link.
[[nodiscard]] bool makeBundle(const QString &path, const QByteArray &version,
                              Start start = Start::well);

// The secret test key of tests/updates/keys and its public half.
[[nodiscard]] QByteArray testSeed();
[[nodiscard]] QByteArray testKey();

// The test key's signature of `text`, as a bundle keeps it beside its manifest.
[[nodiscard]] QByteArray detachedSignature(const QByteArray &text);

// Signs the bundle as `version` with the test key.
[[nodiscard]] bool signBundle(const QString &bundle, const QString &version);

// A signed bundle of `version` packed as a zip at `package`, its entries passed through
// `edit` first (to tamper with them).
[[nodiscard]] bool makePackage(const QString &package, const QByteArray &version,
                               const std::function<void(QList<ZipEntry> &)> &edit = {},
                               Start start = Start::well);

// Every file and folder under `folder`, relative, sorted.
[[nodiscard]] QStringList treeOf(const QString &folder);

// How many of this process's descriptors are open on files in `folder`, named or not yet
// (as a temporary file is until it is kept).
[[nodiscard]] int openFilesIn(const QString &folder);

[[nodiscard]] QByteArray readAll(const QString &path);
[[nodiscard]] bool writeFile(const QString &path, const QByteArray &data);

// Paths under `folder` whose mode has a set-user-id or set-group-id bit.
[[nodiscard]] QStringList privilegedFiles(const QString &folder);

// The account that plays someone else: the caller of an install step run as root, the
// owner of what root must not trust, the user of a copy when the tests run as root.
inline constexpr uid_t otherUid = 65534;

// `command` run by the user of the files the tests make: as it is, or, when the tests run
// as root, in a user namespace where root is `otherUid`: root's files are its own there,
// and root's rights are gone.
[[nodiscard]] QStringList asUser(const QStringList &command);

// A folder that nobody but root can change on the way from /, where the install step run
// as root may install: the temporary folder or /run; empty when neither is.
[[nodiscard]] QString rootOnlyFolder();

// Gives `path` and all below it, links themselves included, to `uid`.
[[nodiscard]] bool giveTo(const QString &path, uid_t uid);

// A small file system of its own, so that writing to it runs out of space for real: a
// tmpfs mounted in the mount namespace of a child process, reached from here through
// /proc/<child>/root. Its path is empty where the system allows no such namespace. In its
// user namespace this process's user is `otherUid`, never root, whoever runs the tests.
class TinyDisk {
public:
    explicit TinyDisk(qint64 bytes);
    ~TinyDisk();
    TinyDisk(const TinyDisk &) = delete;
    TinyDisk &operator=(const TinyDisk &) = delete;

    [[nodiscard]] const QString &path() const { return m_path; }
    // Where a program run through `entered` sees it.
    [[nodiscard]] QString inside() const { return m_mountPoint.path(); }
    // The command that runs `program` in the namespace, where every other path is as here.
    [[nodiscard]] QStringList entered(const QString &program) const;

private:
    QTemporaryDir m_mountPoint;
    QProcess m_holder;
    QString m_path;
};

} // namespace pelko::test
