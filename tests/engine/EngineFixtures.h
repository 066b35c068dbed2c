#pragma once

#include "FakeExecutable.h"
#include "engine/ConversionEngine.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>

#include <algorithm>

namespace pelko::test {

// An ffmpeg stand-in for conversions. Before `body` runs, `$in` holds the input and `$out`
// the output (the last argument); the input goes to `<logFolder>/started` and the whole
// argument list to `<logFolder>/arguments`, one run per line.
inline QString writeFakeConverter(const QString &path, const QString &logFolder,
                                  const QString &body)
{
    return writeFakeExecutable(
        path, QStringLiteral("log='%1'\n"
                             "for out; do :; done\n"
                             "prev=; in=\n"
                             "for arg; do [ \"$prev\" = -i ] && in=$arg; prev=$arg; done\n"
                             "printf '%s\\n' \"$in\" >> \"$log/started\"\n"
                             "printf '%s\\n' \"$*\" >> \"$log/arguments\"\n")
                      .arg(logFolder) +
                  body);
}

inline QByteArray digestOf(const QString &path)
{
    return QCryptographicHash::hash(contentsOf(path), QCryptographicHash::Sha256);
}

// The hidden temporary outputs below `folder` that ffmpeg has begun to write; the engine makes each
// empty before.
inline qsizetype temporaryFilesWrittenBelow(const QString &folder)
{
    const QStringList files = temporaryFilesBelow(folder);
    return std::count_if(files.cbegin(), files.cend(),
                         [](const QString &file) { return QFileInfo(file).size() > 0; });
}

inline ConversionJob conversionJob(const QString &source, const QString &output,
                                   std::optional<MediaMetadata> metadata = std::nullopt)
{
    ConversionJob job;
    job.file.url = source;
    job.file.relativePath = QFileInfo(source).fileName();
    job.file.fileSize = QFileInfo(source).size();
    job.file.metadata = std::move(metadata);
    job.outputURL = output;
    return job;
}

} // namespace pelko::test
