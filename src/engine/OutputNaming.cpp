#include "OutputNaming.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

namespace pelko {

namespace {

struct NameParts {
    QString folder;
    QString baseName;
    // With its leading dot; empty when the name has none.
    QString extension;
};

NameParts nameParts(const QString &path)
{
    const QFileInfo info(path);
    const QString fileName = info.fileName();
    // A leading dot marks a hidden name, not an extension.
    const qsizetype dot = fileName.lastIndexOf(u'.');
    if (dot <= 0)
        return {info.path(), fileName, {}};
    return {info.path(), fileName.first(dot), fileName.sliced(dot)};
}

QString candidateName(const QString &baseName, bool isOwnSource, int counter)
{
    if (!isOwnSource)
        return QStringLiteral("%1 (%2)").arg(baseName).arg(counter);
    if (counter == 1)
        return baseName + QStringLiteral(" (converted)");
    return QStringLiteral("%1 (converted %2)").arg(baseName).arg(counter);
}

} // namespace

QString directoryEntryKey(const QString &path)
{
    const QFileInfo info(QDir::cleanPath(path));
    const QString folder = QFileInfo(info.path()).canonicalFilePath();
    return folder.isEmpty() ? info.filePath() : QDir(folder).filePath(info.fileName());
}

QList<ConversionJob> deduplicated(QList<ConversionJob> jobs, bool allowOverwritingNonSourceFiles)
{
    QSet<QString> sourceKeys;
    for (const ConversionJob &job : std::as_const(jobs))
        sourceKeys.insert(directoryEntryKey(job.file.url));

    QSet<QString> claimed;
    for (ConversionJob &job : jobs) {
        const QString sourceKey = directoryEntryKey(job.file.url);
        const auto acceptable = [&](const QString &path) {
            const QString key = directoryEntryKey(path);
            return !sourceKeys.contains(key) && !claimed.contains(key) &&
                   (allowOverwritingNonSourceFiles || !QFileInfo::exists(path));
        };

        QString location = job.outputURL;
        if (!acceptable(location)) {
            const bool isOwnSource = directoryEntryKey(location) == sourceKey;
            const NameParts parts = nameParts(location);
            for (int counter = isOwnSource ? 1 : 2;; ++counter) {
                location = QDir(parts.folder)
                               .filePath(candidateName(parts.baseName, isOwnSource, counter) +
                                         parts.extension);
                if (acceptable(location))
                    break;
            }
        }
        claimed.insert(directoryEntryKey(location));
        job.outputURL = location;
    }
    return jobs;
}

QString temporaryOutputPath(const QString &outputPath)
{
    const QFileInfo output(outputPath);
    const QString name =
        QStringLiteral(".pelko-tmp-%1.%2")
            .arg(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(), output.suffix());
    return QDir(output.path()).filePath(name);
}

} // namespace pelko
