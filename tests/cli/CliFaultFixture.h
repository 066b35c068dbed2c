#pragma once

#include "FakeExecutable.h"
#include "cli/PlannedJob.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <unistd.h>

namespace pelko::test {

// Generous: other builds may be keeping the machine busy.
inline constexpr int readyTimeout = 30'000;
inline constexpr int endTimeout = 30'000;

inline const QString answersVersion = QStringLiteral("echo 'ffmpeg version 5.1'");
inline const QString answersProbe = QStringLiteral(
    "echo '{\"format\":{\"duration\":\"100\"},\"streams\":[{\"codec_type\":\"audio\","
    "\"codec_name\":\"pcm_s16le\",\"sample_rate\":\"8000\",\"channels\":1}]}'");

// The JSON lines of one kind that the program printed.
inline QList<QJsonObject> eventsOf(const QByteArray &output, const QString &kind)
{
    QList<QJsonObject> events;
    for (const QByteArray &line : output.split('\n')) {
        const QJsonObject event = QJsonDocument::fromJson(line).object();
        if (event.value("event").toString() == kind)
            events.append(event);
    }
    return events;
}

// Every file below `folder`, hidden ones too, by its path relative to it, with a digest of
// its content.
inline QMap<QString, QByteArray> snapshot(const QString &folder)
{
    QMap<QString, QByteArray> files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        if (file.open(QIODevice::ReadOnly))
            files.insert(QDir(folder).relativeFilePath(path),
                         QCryptographicHash::hash(file.readAll(), QCryptographicHash::Md5));
    }
    return files;
}

// The installed program against faults from outside. ffmpeg and ffprobe are stand-ins
// next to each other, named with --ffmpeg.
class CliFaultFixture {
protected:
    QTemporaryDir m_dir;

    [[nodiscard]] QString path(const QString &relative) const { return m_dir.filePath(relative); }
    // Every stand-in that hangs writes its process id here once it runs.
    [[nodiscard]] QString pidLog() const { return path(QStringLiteral("pids")); }
    [[nodiscard]] QString ffmpeg() const { return path(QStringLiteral("bin/ffmpeg")); }

    // The -version answer and the conversion run as given; every conversion notes its
    // output first. The encoders are those of an MP3-only build.
    void installFFmpeg(const QString &version, const QString &conversion)
    {
        writeFakeExecutable(ffmpeg(),
                            QStringLiteral("case \"$1\" in\n"
                                           "  -version) %1 ;;\n"
                                           "  -hide_banner) echo ' A....D libmp3lame MP3' ;;\n"
                                           "  *) for out; do :; done\n"
                                           "     echo \"$out\" >> '%2'\n"
                                           "     %3 ;;\n"
                                           "esac")
                                .arg(version, path(QStringLiteral("conversions")), conversion));
    }
    void installFFprobe(const QString &body)
    {
        writeFakeExecutable(path(QStringLiteral("bin/ffprobe")), body);
    }

    // Two inputs named as WAVs in in/, or `count` in many/; returns the paths. FFmpeg's
    // libraries cannot read them, so their facts come from the ffprobe stand-in, whose
    // children these tests stop.
    QStringList inputs(const QString &folder, int count)
    {
        QStringList files;
        for (int i = 0; i < count; ++i) {
            files.append(path(QStringLiteral("%1/tone%2.wav").arg(folder).arg(i)));
            QDir().mkpath(QFileInfo(files.last()).path());
            QFile file(files.last());
            if (!file.open(QIODevice::WriteOnly) || file.write("not a recording\n") < 0)
                qFatal("cannot write %s", qPrintable(files.last()));
        }
        return files;
    }

    // Sets up fakes and inputs so that the program hangs in `phase`; returns its arguments.
    QStringList hangIn(const QString &phase)
    {
        const QString hangs = hangingBody(pidLog());
        installFFmpeg(phase == QLatin1String("locating") ? hangs : answersVersion,
                      QStringLiteral("printf partial > \"$out\"\n") + hangs);
        installFFprobe(phase.contains(QLatin1String("prob")) ||
                               phase == QLatin1String("thumbnail command")
                           ? hangs
                           : answersProbe);
        const QStringList ffmpegOption = {QStringLiteral("--ffmpeg"), ffmpeg()};
        if (phase == QLatin1String("probing"))
            return QStringList{"convert"} + ffmpegOption +
                   QStringList{QFileInfo(inputs(QStringLiteral("many"), 20).first()).path()};
        if (phase == QLatin1String("probe command"))
            return QStringList{"probe"} + ffmpegOption + inputs(QStringLiteral("many"), 20);
        if (phase == QLatin1String("thumbnail command"))
            return QStringList{"thumbnail"} + ffmpegOption +
                   QStringList{inputs(QStringLiteral("in"), 1).first(), path("out.png")};
        if (phase == QLatin1String("run-job")) {
            ConversionSettings settings;
            settings.mode = ConversionMode::audioToAudio;
            const PlannedJob job{inputs(QStringLiteral("in"), 1).first(),
                                 path(QStringLiteral("out/tone0.mp3")), settings};
            return QStringList{"run-job"} + ffmpegOption +
                   QStringList{QString::fromUtf8(job.toJsonLine())};
        }
        inputs(QStringLiteral("in"), 2);
        return QStringList{"convert", "--jobs", "1"} + ffmpegOption +
               QStringList{path(QStringLiteral("in"))};
    }

    // Whether the program hangs in `phase` with a conversion running.
    static bool converts(const QString &phase)
    {
        return phase == QLatin1String("converting") || phase == QLatin1String("run-job");
    }

    // As a shell starts a foreground job: leading a process group of its own.
    static void startInOwnGroup(QProcess &cli, const QStringList &arguments)
    {
        cli.setProgram(QStringLiteral(PELKO_CLI_EXECUTABLE));
        cli.setArguments(arguments);
        cli.setStandardInputFile(QProcess::nullDevice());
        cli.setChildProcessModifier([] { ::setpgid(0, 0); });
        cli.start();
    }

    // `convert --json --no-hardware` with the stand-ins, to its end; its standard output.
    QByteArray convert(const QStringList &arguments, int expectedExit)
    {
        QProcess cli;
        cli.start(QStringLiteral(PELKO_CLI_EXECUTABLE),
                  QStringList{"convert", "--json", "--no-hardware", "--ffmpeg", ffmpeg()} +
                      arguments);
        if (!cli.waitForFinished(endTimeout))
            qWarning("convert did not end");
        const QByteArray output = cli.readAllStandardOutput();
        if (cli.exitCode() != expectedExit)
            qWarning("convert exited with %d: %s", cli.exitCode(), output.constData());
        return cli.exitStatus() == QProcess::NormalExit && cli.exitCode() == expectedExit
                   ? output
                   : QByteArray();
    }

    [[nodiscard]] QStringList temporaryFiles() const { return temporaryFilesBelow(m_dir.path()); }
    [[nodiscard]] QList<qint64> runningChildren() const { return runningPids(pidLog()); }

    // Each phase with each stop signal.
    static void addPhases(std::initializer_list<const char *> phases)
    {
        QTest::addColumn<QString>("phase");
        QTest::addColumn<int>("signal");
        for (const char *phase : phases) {
            for (const auto &[name, signal] :
                 {std::pair{"SIGINT", SIGINT}, std::pair{"SIGTERM", SIGTERM},
                  std::pair{"SIGHUP", SIGHUP}})
                QTest::addRow("%s, %s", phase, name) << QString::fromLatin1(phase) << signal;
        }
    }

    void emptyFolder()
    {
        QDir(m_dir.path()).removeRecursively();
        QDir().mkpath(m_dir.path());
    }
};

} // namespace pelko::test
