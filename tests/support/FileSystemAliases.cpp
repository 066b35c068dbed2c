/*
 * Sets up a file that can be reached by two paths, through a mount, a symbolic link, a hard link
 * or a file system that ignores letter case. The constructor builds the alias below a base folder
 * and, where the machine refuses, keeps the reason in m_unavailable instead of failing, so callers
 * check that before using the paths. The mount point and loop device are noted only once they
 * exist, and the destructor undoes just those. CaseFoldingFolders keeps one such exFAT mount alive
 * and hands out numbered folders on it or beside it.
 */
#include "FileSystemAliases.h"

#include "FakeExecutable.h"
#include "MediaGenerator.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <unistd.h>

namespace pelko::test {

namespace {

// These folders are searched instead of PATH, since an ordinary user's PATH often leaves out the
// sbin ones.
const QStringList systemFolders = {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin"),
                                   QStringLiteral("/usr/bin"), QStringLiteral("/bin")};

// Empty when the program ran and exited 0; else what it said.
QString failureOf(const QString &program, const QStringList &arguments)
{
    const ProgramResult result = runProgram(program, arguments);
    if (result.finished && result.exitCode == 0)
        return {};
    return program + QStringLiteral(": ") +
           (result.standardError.trimmed().isEmpty() ? QStringLiteral("did not run")
                                                     : result.standardError.trimmed());
}

} // namespace

AliasedSource::AliasedSource(AliasKind kind, const QString &base)
{
    const QDir root(base);
    m_source = root.filePath(QStringLiteral("media/clip.mp3"));
    switch (kind) {
    case AliasKind::bindMount:
        writeFile(m_source, sourceBytes);
        m_outputFolder = root.filePath(QStringLiteral("mirror"));
        QDir().mkpath(m_outputFolder);
        m_unavailable = failureOf(
            QStringLiteral("mount"),
            {QStringLiteral("--bind"), root.filePath(QStringLiteral("media")), m_outputFolder});
        // Remembered only after a successful mount, so the destructor never unmounts a folder that
        // was not mounted.
        if (m_unavailable.isEmpty())
            m_mountPoint = m_outputFolder;
        else
            m_unavailable.prepend(QStringLiteral("needs to bind-mount a folder (root or "
                                                 "CAP_SYS_ADMIN); "));
        break;
    case AliasKind::caseInsensitive:
        // Mounting comes before writing the source: a file written first would lie hidden beneath
        // the mount.
        mountExfat(root.filePath(QStringLiteral("stick")));
        m_outputFolder = root.filePath(QStringLiteral("stick"));
        // The proposed output becomes "CLIP.mp3", which differs from this name in case alone and
        // so names the same file on exFAT.
        m_source = root.filePath(QStringLiteral("stick/CLIP.MP3"));
        if (m_unavailable.isEmpty())
            writeFile(m_source, sourceBytes);
        break;
    case AliasKind::linkedFolder:
        writeFile(m_source, sourceBytes);
        m_outputFolder = root.filePath(QStringLiteral("link"));
        // writeFile has already made the media folder, so link/clip.mp3 leads to media/clip.mp3.
        QFile::link(root.filePath(QStringLiteral("media")), m_outputFolder);
        break;
    case AliasKind::hardLink:
        writeFile(m_source, sourceBytes);
        m_outputFolder = root.filePath(QStringLiteral("other"));
        QDir().mkpath(m_outputFolder);
        // proposedOutput() is built from m_source and m_outputFolder, so both must be set by now;
        // here it is other/clip.mp3.
        if (::link(QFile::encodeName(m_source).constData(),
                   QFile::encodeName(proposedOutput()).constData()) != 0)
            m_unavailable = QStringLiteral("needs hard links in the temporary folder");
        break;
    }
}

AliasedSource::~AliasedSource()
{
    // The unmount has to come first, because a loop device stays in use while its file system is
    // mounted.
    if (!m_mountPoint.isEmpty())
        runProgram(QStringLiteral("umount"), {m_mountPoint});
    if (!m_loopDevice.isEmpty())
        runProgram(QStringLiteral("losetup"), {QStringLiteral("-d"), m_loopDevice});
}

QString AliasedSource::proposedOutput() const
{
    return QDir(m_outputFolder)
        .filePath(QFileInfo(m_source).completeBaseName() + QStringLiteral(".mp3"));
}

// Works in steps that each need the one before: find the tools, make an image, format it, attach
// it when root, mount it. The first failure leaves its reason in m_unavailable and returns.
void AliasedSource::mountExfat(const QString &mountPoint)
{
    const QString format =
        QStandardPaths::findExecutable(QStringLiteral("mkfs.exfat"), systemFolders);
    const QString mount =
        QStandardPaths::findExecutable(QStringLiteral("mount.exfat-fuse"), systemFolders);
    if (format.isEmpty() || mount.isEmpty()) {
        m_unavailable = QStringLiteral("needs mkfs.exfat and mount.exfat-fuse (Debian's exfatprogs "
                                       "and exfat-fuse)");
        return;
    }
    if (!QFileInfo::exists(QStringLiteral("/dev/fuse"))) {
        m_unavailable = QStringLiteral("needs /dev/fuse");
        return;
    }
    // The image lies beside the mount point, such as stick.img next to stick, so the mount does
    // not cover it.
    const QString image = mountPoint + QStringLiteral(".img");
    QDir().mkpath(QFileInfo(image).path());
    QFile file(image);
    constexpr qint64 imageSize = 32 * 1024 * 1024;
    // Resizing a new file gives it its full length without writing 32 MiB of data.
    if (!file.open(QIODevice::WriteOnly) || !file.resize(imageSize)) {
        m_unavailable = QStringLiteral("cannot make a disk image");
        return;
    }
    file.close();
    m_unavailable = failureOf(format, {image});
    if (!m_unavailable.isEmpty())
        return;
    // As root FUSE mounts a block device; a user mounts the image itself.
    QString device = image;
    if (::geteuid() == 0) {
        const ProgramResult attached = runProgram(
            QStringLiteral("losetup"), {QStringLiteral("--find"), QStringLiteral("--show"), image});
        if (!attached.finished || attached.exitCode != 0) {
            m_unavailable = QStringLiteral("needs a free loop device: ") + attached.standardError;
            return;
        }
        // Noted before the mount is tried, so the device is detached even when mounting fails.
        // Trimming removes the line break that losetup prints after the name.
        m_loopDevice = QString::fromUtf8(attached.standardOutput).trimmed();
        device = m_loopDevice;
    }
    QDir().mkpath(mountPoint);
    m_unavailable = failureOf(mount, {device, mountPoint});
    if (m_unavailable.isEmpty())
        m_mountPoint = mountPoint;
    else
        m_unavailable.prepend(QStringLiteral("needs to mount exFAT through FUSE; "));
}

CaseFoldingFolders::CaseFoldingFolders(const QString &base)
    : m_base(base)
    , m_stick(AliasKind::caseInsensitive, QDir(base).filePath(QStringLiteral("exfat")))
{
}

QDir CaseFoldingFolders::next(bool folding)
{
    // One counter serves both places, so a first plain folder is kept/1 and a folding one after it
    // is stick/2. When unavailable() is not empty the stick's path is an ordinary folder, so check
    // that before asking for a folding one.
    const QDir folder(
        QDir(folding ? m_stick.outputFolder() : QDir(m_base).filePath(QStringLiteral("kept")))
            .filePath(QString::number(++m_made)));
    QDir().mkpath(folder.path());
    return folder;
}

} // namespace pelko::test
