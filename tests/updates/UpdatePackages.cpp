#include "UpdatePackages.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <archive.h>
#include <archive_entry.h>

#include <memory>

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
        if (archive_write_header(writer.get(), entry.get()) != ARCHIVE_OK)
            return false;
        if (item.kind == ZipEntry::Kind::file &&
            archive_write_data(writer.get(), item.data.constData(),
                               static_cast<size_t>(item.data.size())) != item.data.size())
            return false;
    }
    return archive_write_close(writer.get()) == ARCHIVE_OK;
}

QList<ZipEntry> entriesOf(const QString &folder, const QString &prefix)
{
    QList<ZipEntry> entries;
    const QDir root(folder);
    for (const QString &relative : treeOf(folder)) {
        const QFileInfo info(root.filePath(relative));
        const QString name = prefix + relative;
        if (info.isSymLink()) {
            QByteArray target(4096, '\0');
            const ssize_t length = ::readlink(QFile::encodeName(info.filePath()).constData(),
                                              target.data(), static_cast<size_t>(target.size()));
            entries.append(
                {name, ZipEntry::Kind::link, target.left(length < 0 ? 0 : length), false});
        } else if (info.isDir()) {
            entries.append({name + u'/', ZipEntry::Kind::folder, {}, false});
        } else {
            QFile file(info.filePath());
            if (file.open(QIODevice::ReadOnly))
                entries.append({name, ZipEntry::Kind::file, file.readAll(), info.isExecutable()});
        }
    }
    return entries;
}

bool makeBundle(const QString &path, const QByteArray &version)
{
    const QDir bundle(path);
    if (!QDir().mkpath(bundle.filePath(QStringLiteral("bin"))) ||
        !QDir().mkpath(bundle.filePath(QStringLiteral("share/pelko-converter"))))
        return false;
    const auto write = [&](const QString &name, const QByteArray &data) {
        QFile file(bundle.filePath(name));
        return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
    };
    const QString program = QStringLiteral("bin/pelko-converter");
    return write(program,
                 "#!/bin/sh\nhere=$(dirname \"$0\")\n"
                 "cat \"$here/../share/pelko-converter/version\" >> \"$PELKO_TEST_STARTED\"\n") &&
           QFile::setPermissions(bundle.filePath(program),
                                 QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                     QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                     QFileDevice::ExeOther) &&
           write(QStringLiteral("share/pelko-converter/version"), version + '\n') &&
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

} // namespace pelko::test
