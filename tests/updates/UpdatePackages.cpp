/*
 * Makes the bundles, signatures and zip archives the update tests work on, and looks at what is
 * left on disk. makePackage() runs the main path: makeBundle() writes a folder tree, signBundle()
 * signs it, entriesOf() reads it into a list of ZipEntry, an optional edit changes that list, and
 * writeZip() packs it. treeOf() is the directory walk shared by the packing, the change of owner
 * and the checks. TinyDisk and asUser() build on user namespaces, and TinyDisk keeps a child
 * process alive to hold its mount.
 */
#include "UpdatePackages.h"

#include "updates/BundleInstaller.h"
#include "updates/BundleSignature.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <archive.h>
#include <archive_entry.h>
#include <sodium.h>

#include <functional>
#include <memory>

#include <sys/stat.h>
#include <unistd.h>

namespace pelko::test {

bool writeZip(const QString &path, const QList<ZipEntry> &entries)
{
    std::unique_ptr<archive, decltype(&archive_write_free)> writer(archive_write_new(),
                                                                   &archive_write_free);
    if (archive_write_set_format_zip(writer.get()) != ARCHIVE_OK ||
        archive_write_open_filename(writer.get(), QFile::encodeName(path).constData()) !=
            ARCHIVE_OK)
        return false;
    for (const ZipEntry &item : entries) {
        std::unique_ptr<archive_entry, decltype(&archive_entry_free)> entry(archive_entry_new(),
                                                                            &archive_entry_free);
        archive_entry_set_pathname_utf8(entry.get(), item.name.toUtf8().constData());
        switch (item.kind) {
        case ZipEntry::Kind::file:
            archive_entry_set_filetype(entry.get(), AE_IFREG);
            archive_entry_set_perm(entry.get(), item.executable ? 0755 : 0644);
            archive_entry_set_size(entry.get(), item.data.size());
            break;
        case ZipEntry::Kind::folder:
            archive_entry_set_filetype(entry.get(), AE_IFDIR);
            archive_entry_set_perm(entry.get(), 0755);
            break;
        case ZipEntry::Kind::link:
            archive_entry_set_filetype(entry.get(), AE_IFLNK);
            archive_entry_set_perm(entry.get(), 0777);
            archive_entry_set_symlink(entry.get(), item.data.constData());
            break;
        }
        // Comes after the switch so that a given mode replaces the usual one: an executable file
        // with mode 06777 is stored as 06777, not 0755.
        if (item.mode != 0)
            archive_entry_set_perm(entry.get(), mode_t(item.mode));
        if (archive_write_header(writer.get(), entry.get()) != ARCHIVE_OK)
            return false;
        if (item.kind == ZipEntry::Kind::file &&
            archive_write_data(writer.get(), item.data.constData(),
                               static_cast<size_t>(item.data.size())) != item.data.size())
            return false;
    }
    // Closing writes the zip's central directory and can still fail; left to the deleter, that
    // result would be lost.
    return archive_write_close(writer.get()) == ARCHIVE_OK;
}

// Relies on the sorted list from treeOf(): "share" comes before "share/version", so the archive
// names a folder ahead of its contents.
QList<ZipEntry> entriesOf(const QString &folder, const QString &prefix)
{
    QList<ZipEntry> entries;
    const QDir root(folder);
    for (const QString &relative : treeOf(folder)) {
        const QFileInfo info(root.filePath(relative));
        const QString name = prefix + relative;
        // Asked first because isDir() follows links: a link to a folder would otherwise be packed
        // as a folder.
        if (info.isSymLink()) {
            QByteArray target(4096, '\0');
            const ssize_t length = ::readlink(QFile::encodeName(info.filePath()).constData(),
                                              target.data(), static_cast<size_t>(target.size()));
            // readlink() adds no terminating zero, so the buffer is cut to the returned length; a
            // failed call gives an empty target.
            entries.append(
                {name, ZipEntry::Kind::link, target.left(length < 0 ? 0 : length), false, 0});
        } else if (info.isDir()) {
            entries.append({name + u'/', ZipEntry::Kind::folder, {}, false, 0});
        } else {
            entries.append(
                {name, ZipEntry::Kind::file, readAll(info.filePath()), info.isExecutable(), 0});
        }
    }
    return entries;
}

// Stops at the first step that fails, which can leave part of a bundle behind. The path must hold
// no earlier bundle, as QFile::link() does not replace an existing share/version.
bool makeBundle(const QString &path, const QByteArray &version, Start start)
{
    const QDir bundle(path);
    if (!QDir().mkpath(bundle.filePath(QStringLiteral("bin"))) ||
        !QDir().mkpath(bundle.filePath(QStringLiteral("share/pelko-converter"))))
        return false;
    const QString program = QStringLiteral("bin/pelko-converter");
    // The script tests only that PELKO_UPDATE_READY_FD is not empty; "up" goes to descriptor 3
    // whatever number the variable holds.
    const QByteArray ending =
        start == Start::well ? "[ -n \"$PELKO_UPDATE_READY_FD\" ] && printf up >&3\n" : "exit 1\n";
    return writeFile(bundle.filePath(program),
                     "#!/bin/sh\nhere=$(dirname \"$0\")\n"
                     "cat \"$here/../share/pelko-converter/version\" >> \"$PELKO_TEST_STARTED\"\n" +
                         ending) &&
           QFile::setPermissions(bundle.filePath(program),
                                 QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                     QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                     QFileDevice::ExeOther) &&
           writeFile(bundle.filePath(QStringLiteral("share/pelko-converter/version")),
                     version + '\n') &&
           writeFile(bundle.filePath(QStringLiteral("share/app.pelko.Converter.desktop")),
                     "[Desktop Entry]\nName=Pelko Converter\nExec=pelko-converter %F\n") &&
           QFile::link(QStringLiteral("pelko-converter/version"),
                       bundle.filePath(QStringLiteral("share/version")));
}

QByteArray testSeed()
{
    QFile file(QStringLiteral(PELKO_TEST_KEY_FILE));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QByteArray::fromHex(file.readAll().trimmed());
}

QByteArray testKey()
{
    return BundleSignature::publicKeyOf(testSeed());
}

QByteArray detachedSignature(const QByteArray &text)
{
    const QByteArray seed = testSeed();
    unsigned char publicKey[crypto_sign_PUBLICKEYBYTES];
    unsigned char secretKey[crypto_sign_SECRETKEYBYTES];
    // sodium_init() returns 1 when it has already run, so only a negative value is a failure. The
    // length is checked because crypto_sign_seed_keypair() reads crypto_sign_SEEDBYTES bytes
    // whatever the array holds.
    if (sodium_init() < 0 || seed.size() != crypto_sign_SEEDBYTES)
        return {};
    crypto_sign_seed_keypair(publicKey, secretKey,
                             reinterpret_cast<const unsigned char *>(seed.constData()));
    QByteArray signature(crypto_sign_BYTES, '\0');
    crypto_sign_detached(reinterpret_cast<unsigned char *>(signature.data()), nullptr,
                         reinterpret_cast<const unsigned char *>(text.constData()),
                         static_cast<unsigned long long>(text.size()), secretKey);
    return signature;
}

bool signBundle(const QString &bundle, const QString &version)
{
    QString error;
    return BundleSignature::sign(bundle, testSeed(), version, &error);
}

// The order matters: entries are read after signing, so what signing adds to the bundle is packed
// too, and edit runs last, so its changes come after the signature. It works on entries in memory;
// the work folder is deleted on return.
bool makePackage(const QString &package, const QByteArray &version,
                 const std::function<void(QList<ZipEntry> &)> &edit, Start start)
{
    QTemporaryDir work;
    const QString bundle = work.filePath(QStringLiteral("Pelko Converter.app"));
    if (!makeBundle(bundle, version, start) || !signBundle(bundle, QString::fromUtf8(version)))
        return false;
    QList<ZipEntry> entries = entriesOf(work.path(), {});
    if (edit)
        edit(entries);
    return writeZip(package, entries);
}

// Hidden and System bring in dot files and dangling links. Links to folders are listed but not
// entered. A missing folder gives an empty list, just like an empty one.
QStringList treeOf(const QString &folder)
{
    QStringList tree;
    QDirIterator walk(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                      QDirIterator::Subdirectories);
    const QDir root(folder);
    while (walk.hasNext())
        tree.append(root.relativeFilePath(walk.next()));
    tree.sort();
    return tree;
}

int openFilesIn(const QString &folder)
{
    // The kernel shows resolved paths, so the folder is resolved too; it must exist, or the prefix
    // shrinks to "/". The closing slash keeps "/tmp/ab" from counting as inside "/tmp/a".
    const QByteArray inside = QFile::encodeName(QFileInfo(folder).canonicalFilePath()) + '/';
    const QString descriptors = QStringLiteral("/proc/self/fd");
    int open = 0;
    for (const QString &name :
         QDir(descriptors).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
        // The link's own text: a file not yet named has no path to resolve.
        QByteArray target(4096, '\0');
        const ssize_t length = ::readlink(QFile::encodeName(descriptors + u'/' + name).constData(),
                                          target.data(), size_t(target.size()));
        // The length is -1 for a descriptor closed since the listing, such as the one that read
        // the directory.
        if (length > 0 && target.left(length).startsWith(inside))
            ++open;
    }
    return open;
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeFile(const QString &path, const QByteArray &data)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(data) == data.size();
}

QStringList privilegedFiles(const QString &folder)
{
    QStringList found;
    for (const QString &relative : treeOf(folder)) {
        struct stat status {};
        if (::lstat(QFile::encodeName(folder + u'/' + relative).constData(), &status) == 0 &&
            (status.st_mode & (S_ISUID | S_ISGID)))
            found.append(relative);
    }
    return found;
}

namespace {

QStringList inUserNamespace()
{
    const QString id = QString::number(otherUid);
    return {QStringLiteral("--user"), QStringLiteral("--map-user=") + id,
            QStringLiteral("--map-group=") + id};
}

} // namespace

// For root, the command "id" becomes unshare --user --map-user=65534 --map-group=65534 -- id. The
// "--" keeps unshare from reading the command's own options.
QStringList asUser(const QStringList &command)
{
    if (::geteuid() != 0)
        return command;
    return QStringList{QStringLiteral("unshare")} + inUserNamespace() + QStringList{"--"} + command;
}

QString rootOnlyFolder()
{
    for (const QString &folder : {QDir::tempPath(), QStringLiteral("/run")}) {
        if (!BundleInstaller::changeableByOthers(folder))
            return folder;
    }
    return {};
}

// The group gets the same number as the user. The first failure ends the loop, and earlier paths
// keep their new owner.
bool giveTo(const QString &path, uid_t uid)
{
    QStringList paths{path};
    for (const QString &relative : treeOf(path))
        paths.append(path + u'/' + relative);
    for (const QString &each : paths) {
        if (::lchown(QFile::encodeName(each).constData(), uid, gid_t(uid)) != 0)
            return false;
    }
    return true;
}

// unshare replaces itself with sh, and sh with sleep, so processId() stays that of the process
// holding the namespaces. The second "sh" fills $0, which makes the size $1 and the mount point
// $2. "ready" is printed only once the mount has succeeded.
TinyDisk::TinyDisk(qint64 bytes)
{
    // Kept capabilities let the namespace's user, not root there, mount.
    m_holder.start(
        QStringLiteral("unshare"),
        inUserNamespace() +
            QStringList{QStringLiteral("--mount"), QStringLiteral("--keep-caps"),
                        QStringLiteral("sh"), QStringLiteral("-c"),
                        QStringLiteral("mount -t tmpfs -o size=$1 none \"$2\" && echo ready && "
                                       "exec sleep 600"),
                        QStringLiteral("sh"), QString::number(bytes), m_mountPoint.path()});
    if (!m_holder.waitForReadyRead(10000) || !m_holder.readAllStandardOutput().contains("ready"))
        return;
    // For child 1234 and mount point /tmp/x this is /proc/1234/root/tmp/x; the plain /tmp/x shows
    // this process only the folder underneath.
    m_path = QStringLiteral("/proc/%1/root%2").arg(m_holder.processId()).arg(m_mountPoint.path());
}

// Needs a running child, so call it only when path() is not empty. The namespace maps a single
// user and has no user 0; --preserve-credentials stops nsenter from switching to it.
QStringList TinyDisk::entered(const QString &program) const
{
    return {QStringLiteral("nsenter"),
            QStringLiteral("-t"),
            QString::number(m_holder.processId()),
            QStringLiteral("-U"),
            QStringLiteral("-m"),
            QStringLiteral("--preserve-credentials"),
            QStringLiteral("--"),
            program};
}

// The tmpfs goes away with the namespace once no process is left in it. Waiting keeps QProcess
// from being destroyed while its child still runs.
TinyDisk::~TinyDisk()
{
    m_holder.kill();
    m_holder.waitForFinished();
}

} // namespace pelko::test
