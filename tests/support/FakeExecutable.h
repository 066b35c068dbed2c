#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace pelko::test {

// Writes an executable `#!/bin/sh` script at `path` (folders are created) and returns
// the path. The body runs with the script's own arguments.
QString writeFakeExecutable(const QString &path, const QString &body);

// An ffmpeg stand-in that answers -version and -encoders like a real one would.
QString writeFakeFFmpeg(const QString &path, const QString &versionLine,
                        const QString &encoderLines);

// A body for writeFakeExecutable that appends its process id to `pidLog`, then hangs for
// a minute; the id stays that of the hanging process.
QString hangingBody(const QString &pidLog);

// The process ids in `pidLog`, one a line.
QList<qint64> loggedPids(const QString &pidLog);

// Whether the process still runs; a zombie has ended.
bool processRuns(qint64 pid);

// The process ids in `pidLog` whose processes still run.
QList<qint64> runningPids(const QString &pidLog);

// The file's bytes; empty when it cannot be read.
QByteArray contentsOf(const QString &path);

// Writes the file whole, making its folders.
void writeFile(const QString &path, const QByteArray &contents);

// The file's lines that are not empty.
QStringList linesOf(const QString &path);

// The hidden temporary outputs (.pelko-tmp-*, files or folders) anywhere below `folder`.
QStringList temporaryFilesBelow(const QString &folder);

} // namespace pelko::test
