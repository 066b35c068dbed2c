#include "FFmpegFactsCache.h"

#include "model/Logging.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

namespace pelko {

namespace {

// A few executables at most: the one in use and those the user tried before.
constexpr qsizetype keptEntries = 4;
// Far above what a few encoder lists take; a larger file is not ours.
constexpr qint64 largestFile = 1024 * 1024;

// Which file `ffmpegPath` names now; empty when there is none. A replaced or rebuilt
// executable differs in one of these.
QString identity(const QString &ffmpegPath)
{
    const QFileInfo info(ffmpegPath);
    const QString target = info.canonicalFilePath();
    if (target.isEmpty())
        return {};
    const QFileInfo file(target);
    return QStringLiteral("%1\n%2\n%3\n%4")
        .arg(target)
        .arg(file.size())
        .arg(file.lastModified().toMSecsSinceEpoch())
        .arg(file.metadataChangeTime().toMSecsSinceEpoch());
}

QJsonArray readEntries(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > largestFile)
        return {};
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
    return document.object().value(QLatin1String("entries")).toArray();
}

} // namespace

FFmpegFactsCache::FFmpegFactsCache(QString file)
    : m_file(std::move(file))
{
}

std::optional<FFmpegFactsCache::Facts> FFmpegFactsCache::find(const QString &ffmpegPath) const
{
    const QString key = identity(ffmpegPath);
    if (key.isEmpty())
        return std::nullopt;
    for (const QJsonValue &value : readEntries(m_file)) {
        const QJsonObject entry = value.toObject();
        if (entry.value(QLatin1String("file")).toString() != key)
            continue;
        const QJsonValue version = entry.value(QLatin1String("version"));
        const QJsonValue encoders = entry.value(QLatin1String("encoders"));
        if (!version.isString() || !encoders.isString())
            return std::nullopt;
        return Facts{version.toString(), encoders.toString()};
    }
    return std::nullopt;
}

void FFmpegFactsCache::insert(const QString &ffmpegPath, const Facts &facts) const
{
    const QString key = identity(ffmpegPath);
    if (key.isEmpty())
        return;
    QJsonArray entries{QJsonObject{{QLatin1String("file"), key},
                                   {QLatin1String("version"), facts.version},
                                   {QLatin1String("encoders"), facts.encoders}}};
    // The newest first; an older entry for the same executable gives way.
    const QString target = key.section(u'\n', 0, 0);
    for (const QJsonValue &value : readEntries(m_file)) {
        if (entries.size() == keptEntries)
            break;
        const QString file = value.toObject().value(QLatin1String("file")).toString();
        if (file.section(u'\n', 0, 0) != target)
            entries.append(value);
    }
    QDir().mkpath(QFileInfo(m_file).path());
    QSaveFile file(m_file);
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(QJsonDocument(QJsonObject{{QLatin1String("entries"), entries}}).toJson()) < 0 ||
        !file.commit())
        qCDebug(lcLocate) << "could not keep the ffmpeg facts in" << m_file << file.errorString();
}

} // namespace pelko
