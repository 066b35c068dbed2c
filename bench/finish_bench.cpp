// Runs batches of COUNT jobs whose planned outputs already stand when each job ends (job
// lines run a second time, or another program writing the folder), so every job passes
// over its planned name to the next free one, with the checks that name is no source and
// no other job's output. ffmpeg is a script that writes one byte. Prints, for each count,
// the wall-clock time and the main thread's CPU time per finished job.
//
//   pelko-finish-bench FOLDER COUNT...
#include "engine/ConversionEngine.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <cstdio>
#include <ctime>

namespace {

using namespace pelko;

// CPU time of the calling thread, to the nanosecond the kernel has.
qint64 threadCpuMicroseconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return now.tv_sec * 1'000'000LL + now.tv_nsec / 1000;
}

bool writeFile(const QString &path, const QByteArray &contents)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(contents) == contents.size();
}

// Sources in in/, outputs in out/, each planned name already taken.
QList<ConversionJob> makeBatch(const QDir &folder, int count)
{
    folder.mkpath(QStringLiteral("in"));
    folder.mkpath(QStringLiteral("out"));
    QList<ConversionJob> jobs;
    jobs.reserve(count);
    for (int i = 0; i < count; ++i) {
        const QString name = QStringLiteral("song%1").arg(i, 5, 10, QLatin1Char('0'));
        ConversionJob job;
        job.file.url = folder.filePath(QStringLiteral("in/") + name + QStringLiteral(".wav"));
        job.file.relativePath = name + QStringLiteral(".wav");
        job.file.fileSize = 1;
        job.outputURL = folder.filePath(QStringLiteral("out/") + name + QStringLiteral(".mp3"));
        if (!writeFile(job.file.url, "w") || !writeFile(job.outputURL, "there before"))
            return {};
        jobs.append(job);
    }
    return jobs;
}

struct Timing {
    double wallSeconds = 0;
    double mainThreadSeconds = 0;
};

std::optional<Timing> runBatch(const QDir &folder, int count, const FFmpegInstallation &ffmpeg)
{
    const QList<ConversionJob> jobs = makeBatch(folder, count);
    if (jobs.size() != count)
        return std::nullopt;
    ConversionSettings settings;
    settings.mode = ConversionMode::audioToAudio;
    settings.audioCodec = AudioCodec::mp3;
    settings.maxConcurrentJobs = ConversionEngine::maxConcurrency;
    ConversionEngine engine;
    QElapsedTimer wall;
    wall.start();
    const qint64 cpuBefore = threadCpuMicroseconds();
    QCoro::waitFor(engine.executeJobs(jobs, settings, ffmpeg));
    const Timing timing{static_cast<double>(wall.nsecsElapsed()) / 1e9,
                        static_cast<double>(threadCpuMicroseconds() - cpuBefore) / 1e6};
    for (const ConversionJob &job : engine.jobs()) {
        if (job.status != ConversionJob::Status::done() ||
            !job.outputURL.endsWith(QStringLiteral(" (2).mp3"))) {
            std::fprintf(stderr, "%s ended %s at %s\n", qPrintable(job.file.url),
                         qPrintable(job.status.failureReason), qPrintable(job.outputURL));
            return std::nullopt;
        }
    }
    return timing;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    if (arguments.size() < 3) {
        std::fprintf(stderr, "usage: pelko-finish-bench FOLDER COUNT...\n");
        return 2;
    }
    const QDir work(arguments[1]);
    const QString script = work.filePath(QStringLiteral("ffmpeg"));
    if (!writeFile(script, "#!/bin/sh\nfor out; do :; done\nprintf x > \"$out\"\n") ||
        !QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
        return 2;
    const FFmpegInstallation ffmpeg{script, std::nullopt, QStringLiteral("bench"), {}};

    for (const QString &countText : arguments.mid(2)) {
        const int count = countText.toInt();
        const QDir folder(work.filePath(QStringLiteral("batch") + countText));
        const std::optional<Timing> timing =
            count > 0 ? runBatch(folder, count, ffmpeg) : std::nullopt;
        if (!timing)
            return 1;
        std::printf("%d %.6f %.6f\n", count, timing->wallSeconds / count,
                    timing->mainThreadSeconds / count);
        std::fflush(stdout);
        QDir(folder).removeRecursively();
    }
    return 0;
}
