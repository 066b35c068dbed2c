#include "MediaGenerator.h"

#include <QDataStream>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QProcess>
#include <QTest>
#include <QtDebug>

namespace pelko::test {

namespace {

struct SampleRecipe {
    const char *fileName;
    QStringList arguments;
};

QStringList lavfi(const QString &source)
{
    return {"-f", "lavfi", "-i", source};
}

const QStringList quickH264 = {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"};

SampleRecipe recipe(SampleMedia sample)
{
    switch (sample) {
    case SampleMedia::landscapeStereo:
        return {"landscape-stereo.mp4",
                lavfi("testsrc2=size=320x240:rate=25:duration=1") +
                    lavfi("sine=frequency=440:sample_rate=48000:duration=1") + quickH264 +
                    QStringList{"-c:a", "aac", "-ac", "2"}};
    case SampleMedia::portraitMono:
        return {"portrait-mono.mp4", lavfi("testsrc2=size=180x320:rate=25:duration=1") +
                                         lavfi("sine=frequency=330:sample_rate=44100:duration=1") +
                                         quickH264 + QStringList{"-c:a", "aac", "-ac", "1"}};
    case SampleMedia::silentOddSize:
        return {"silent-odd-size.mkv", lavfi("testsrc2=size=319x239:rate=25:duration=1") +
                                           QStringList{"-c:v", "ffv1", "-pix_fmt", "yuv444p"}};
    case SampleMedia::webmOpus:
        return {"vp9-opus.webm", lavfi("testsrc2=size=320x240:rate=25:duration=1") +
                                     lavfi("sine=frequency=440:sample_rate=48000:duration=1") +
                                     QStringList{"-c:v", "libvpx-vp9", "-deadline", "realtime",
                                                 "-c:a", "libopus", "-ac", "2"}};
    case SampleMedia::lowFrameRate:
        return {"low-frame-rate.mp4",
                lavfi("testsrc2=size=320x240:rate=12.5:duration=1") + quickH264};
    case SampleMedia::wideAboveBound:
        return {"wide-above-bound.mp4",
                lavfi("testsrc2=size=866x490:rate=25:duration=0.2") + quickH264};
    case SampleMedia::tallAboveBound:
        return {"tall-above-bound.mp4",
                lavfi("testsrc2=size=490x866:rate=25:duration=0.2") + quickH264};
    case SampleMedia::surround96k:
        return {"surround-96k.flac",
                lavfi("sine=frequency=440:sample_rate=96000:duration=1") +
                    QStringList{"-af", "pan=5.1(side)|c0=c0|c1=c0|c2=c0|c3=c0|c4=c0|c5=c0", "-c:a",
                                "flac"}};
    case SampleMedia::mp3WithCover:
        return {"with-cover.mp3", lavfi("sine=frequency=440:sample_rate=44100:duration=1") +
                                      lavfi("testsrc2=size=64x64:rate=1:duration=1") +
                                      QStringList{"-map", "0:a", "-map", "1:v", "-frames:v", "1",
                                                  "-c:a", "libmp3lame", "-ac", "2", "-c:v", "png",
                                                  "-disposition:v:0", "attached_pic"}};
    }
    return {};
}

} // namespace

ProgramResult runProgram(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    ProgramResult result;
    if (!process.waitForStarted() || !process.waitForFinished(120'000)) {
        process.kill();
        process.waitForFinished();
        return result;
    }
    result.finished = process.exitStatus() == QProcess::NormalExit;
    result.exitCode = process.exitCode();
    result.standardOutput = process.readAllStandardOutput();
    result.standardError = QString::fromUtf8(process.readAllStandardError());
    return result;
}

QString generateSample(const QString &ffmpeg, SampleMedia sample, const QString &folder)
{
    const SampleRecipe made = recipe(sample);
    const QString path = QDir(folder).filePath(QLatin1String(made.fileName));
    const ProgramResult result =
        runProgram(ffmpeg, QStringList{"-y", "-hide_banner", "-v", "error"} + made.arguments +
                               QStringList{path});
    if (!result.finished || result.exitCode != 0) {
        qWarning().noquote() << "could not generate" << made.fileName << result.standardError;
        return {};
    }
    return path;
}

void writeSilentWav(const QString &path, int milliseconds)
{
    constexpr quint32 sampleRate = 8000;
    constexpr quint16 bytesPerSample = 2;
    const quint32 dataSize =
        static_cast<quint32>(milliseconds) * sampleRate / 1000 * bytesPerSample;
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("cannot write %s", qPrintable(path));
    QDataStream out(&file);
    out.setByteOrder(QDataStream::LittleEndian);
    out.writeRawData("RIFF", 4);
    out << quint32(36 + dataSize);
    out.writeRawData("WAVEfmt ", 8);
    out << quint32(16) << quint16(1) << quint16(1) << sampleRate << sampleRate * bytesPerSample
        << bytesPerSample << quint16(16);
    out.writeRawData("data", 4);
    out << dataSize;
    out.writeRawData(QByteArray(static_cast<qsizetype>(dataSize), '\0').constData(),
                     static_cast<int>(dataSize));
}

bool writeSparseTransportStream(const QString &path)
{
    QFile head(QStringLiteral(PELKO_MEDIA_FIXTURES "/sparse-head.h264"));
    QFile file(path);
    if (!head.open(QIODevice::ReadOnly) || !file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    const QByteArray bytes = head.readAll();
    // Growing the file by its size alone leaves a hole: nothing is written past the head.
    return !bytes.isEmpty() && file.write(bytes) == bytes.size() &&
           file.resize(sparseTransportStreamSize);
}

QJsonObject probeMedia(const QString &ffprobe, const QString &path)
{
    const ProgramResult result = runProgram(
        ffprobe, {"-v", "quiet", "-print_format", "json", "-show_format", "-show_streams", path});
    if (!result.finished || result.exitCode != 0)
        return {};
    return QJsonDocument::fromJson(result.standardOutput).object();
}

void addCorpusRows(const std::function<bool(const QString &path)> &take)
{
    QTest::addColumn<QString>("path");
    // Set by the test runner where the environment does not name it.
    const QString corpus = qEnvironmentVariable("PELKO_CORPUS");
    QStringList files;
    QDirIterator found(corpus + QStringLiteral("/media"), QDir::Files,
                       QDirIterator::Subdirectories);
    while (found.hasNext()) {
        const QString path = found.next();
        if (!path.endsWith(QLatin1String("/.complete")))
            files.append(path);
    }
    files.sort();
    for (const QString &path : std::as_const(files)) {
        if (!take || take(path))
            QTest::newRow(qPrintable(path.section(u'/', -2))) << path;
    }
    if (files.isEmpty())
        QTest::newRow("no corpus") << QString();
}

} // namespace pelko::test
