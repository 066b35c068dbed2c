/*
 * Checks three static calculations of ConversionEngine against tables of worked values: how many
 * jobs to run at once, how many seconds remain, and how far a batch has come. Each slot is called
 * once for every row of the `_data` function named after it. No engine is created and no process
 * started, so the results depend on the rows alone, the number of cores included.
 */
#include "TestRegistry.h"
#include "engine/ConversionEngine.h"

#include <QTest>

using namespace pelko;

namespace {

ConversionSettings settings(ConversionMode mode, VideoFormat format, bool hardware,
                            qint64 maxConcurrentJobs)
{
    ConversionSettings result;
    result.mode = mode;
    result.videoFormat = format;
    result.useHardwareAcceleration = hardware;
    result.maxConcurrentJobs = maxConcurrentJobs;
    return result;
}

ConversionJob jobWith(ConversionJob::Status status, double progress = 0,
                      std::optional<double> duration = std::nullopt)
{
    ConversionJob job;
    job.status = std::move(status);
    job.progress = progress;
    // Without a duration the job has no metadata at all, which is not the same as metadata with a
    // duration of zero; the progress rows use both.
    if (duration) {
        job.file.metadata = MediaMetadata();
        job.file.metadata->duration = *duration;
    }
    return job;
}

// `count` jobs alike, each `seconds` long.
QList<ConversionJob> jobsOf(qsizetype count, ConversionJob::Status status,
                            std::optional<double> seconds)
{
    return QList<ConversionJob>(count, jobWith(std::move(status), 0, seconds));
}

using Status = ConversionJob::Status;
using Mode = ConversionMode;
using Format = VideoFormat;

} // namespace

class EngineFiguresTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // A limit above zero is taken as given, up to 8; zero or less leaves the choice to the engine.
    // The rows for audio and remuxing then fit the cores less two, held between 2 and 8, and those
    // for encoding video without hardware fit a quarter of the cores, rounded down.
    void recommendedConcurrency_data()
    {
        QTest::addColumn<ConversionSettings>("settings");
        QTest::addColumn<int>("cores");
        QTest::addColumn<int>("expected");

        QTest::newRow("explicit 20 is capped")
            << settings(Mode::videoToVideo, Format::mp4H264, false, 20) << 4 << 8;
        QTest::newRow("explicit 3")
            << settings(Mode::videoToVideo, Format::mp4H264, false, 3) << 4 << 3;
        QTest::newRow("explicit 1 for audio")
            << settings(Mode::audioToAudio, Format::mp4H264, true, 1) << 16 << 1;
        QTest::newRow("audio on 4 cores")
            << settings(Mode::audioToAudio, Format::mp4H264, true, 0) << 4 << 2;
        // Taking the sound out of a video counts as audio work: 6 - 2 = 4.
        QTest::newRow("audio from video on 6 cores")
            << settings(Mode::videoToAudio, Format::mp4H264, false, 0) << 6 << 4;
        QTest::newRow("audio on 12 cores is capped")
            << settings(Mode::audioToAudio, Format::mp4H264, true, 0) << 12 << 8;
        // A negative limit is treated like zero. One core less two would be -1, and the lower
        // bound raises it to 2.
        QTest::newRow("audio on 1 core still 2")
            << settings(Mode::audioToAudio, Format::mp4H264, true, -1) << 1 << 2;
        QTest::newRow("remux on 4 cores")
            << settings(Mode::videoToVideo, Format::remuxMP4, false, 0) << 4 << 2;
        QTest::newRow("remux on 10 cores")
            << settings(Mode::videoToVideo, Format::remuxMP4, false, 0) << 10 << 8;
        QTest::newRow("H.264 without hardware on 4 cores")
            << settings(Mode::videoToVideo, Format::mp4H264, false, 0) << 4 << 1;
        // The same four cores give one job without hardware.
        QTest::newRow("H.264 with hardware on 4 cores")
            << settings(Mode::videoToVideo, Format::mp4H264, true, 0) << 4 << 2;
        QTest::newRow("HEVC without hardware on 8 cores")
            << settings(Mode::videoToVideo, Format::mkvHEVC, false, 0) << 8 << 2;
        // 7 / 4 is 1.75, rounded down to 1.
        QTest::newRow("GIF without hardware on 7 cores")
            << settings(Mode::videoToVideo, Format::gif, false, 0) << 7 << 1;
    }
    void recommendedConcurrency()
    {
        QFETCH(ConversionSettings, settings);
        QFETCH(int, cores);
        QFETCH(int, expected);
        QCOMPARE(ConversionEngine::recommendedConcurrency(settings, cores), expected);
    }

    // The estimate is elapsed * (1 - progress) / progress, as if the rest went at the speed so
    // far. There is none below 2 % or in the first second, where so small a share would make it
    // jump about.
    void remainingSeconds_data()
    {
        QTest::addColumn<double>("progress");
        QTest::addColumn<double>("elapsed");
        QTest::addColumn<std::optional<double>>("seconds");

        QTest::newRow("below 2 %") << 0.019 << 100.0 << std::optional<double>();
        QTest::newRow("first second") << 0.5 << 0.99 << std::optional<double>();
        QTest::newRow("half way after 30 s") << 0.5 << 30.0 << std::optional(30.0);
        // Both limits are themselves allowed: 1 * 0.98 / 0.02 = 49.
        QTest::newRow("2 % after 1 s") << 0.02 << 1.0 << std::optional(49.0);
        QTest::newRow("a tenth after 400 s") << 0.1 << 400.0 << std::optional(3600.0);
        // Zero seconds, not a missing estimate.
        QTest::newRow("all done") << 1.0 << 12.0 << std::optional(0.0);
    }
    void remainingSeconds()
    {
        QFETCH(double, progress);
        QFETCH(double, elapsed);
        QFETCH(std::optional<double>, seconds);
        QCOMPARE(ConversionEngine::remainingSeconds(progress, elapsed), seconds);
    }

    // Each job weighs as much as its duration. Ended jobs count in full, pending ones not at all,
    // and running ones with their progress held between 0.02 and 0.99.
    void overallProgress_data()
    {
        QTest::addColumn<QList<ConversionJob>>("jobs");
        QTest::addColumn<double>("expected");

        QTest::newRow("empty") << QList<ConversionJob>{} << 0.0;
        // The running job counts 0.02 although it has reported nothing: (1 + 0.02) / 2 = 0.51.
        QTest::newRow("done and just started")
            << QList<ConversionJob>{jobWith(Status::done()), jobWith(Status::running())} << 0.51;
        QTest::newRow("pending only")
            << QList<ConversionJob>{jobWith(Status::pending()), jobWith(Status::pending())} << 0.0;
        QTest::newRow("failed counts as ended")
            << QList<ConversionJob>{jobWith(Status::failed("x")), jobWith(Status::running(), 0.5)}
            << 0.75;
        // The full 1.0 is kept for a batch whose jobs have all ended.
        QTest::newRow("running near the end is held at 0.99")
            << QList<ConversionJob>{jobWith(Status::running(), 1.0)} << 0.99;
        QTest::newRow("a quarter of four")
            << QList<ConversionJob>{jobWith(Status::done()), jobWith(Status::pending()),
                                    jobWith(Status::pending()), jobWith(Status::pending())}
            << 0.25;
        // With no duration known all jobs weigh the same: 9 of 12.
        QTest::newRow("nine short done, three long pending, no durations")
            << jobsOf(9, Status::done(), {}) + jobsOf(3, Status::pending(), {}) << 0.75;
        // The same counts weighed by length: 9 * 3 = 27 seconds done out of 27 + 3 * 60 = 207.
        QTest::newRow("nine 3 s clips done, three 60 s clips pending")
            << jobsOf(9, Status::done(), 3.0) + jobsOf(3, Status::pending(), 60.0) << 27.0 / 207;
        // The mean of 10 and 50 is 30, so the total is 10 + 30 + 50 = 90.
        QTest::newRow("unknown durations weigh the mean of the known")
            << QList<ConversionJob>{jobWith(Status::done(), 0, 10.0), jobWith(Status::pending()),
                                    jobWith(Status::pending(), 0, 50.0)}
            << 10.0 / 90;
        // Taken as zero, the finished job would weigh nothing and the result would be 0. It gets
        // the known mean of 30 instead, so half is done.
        QTest::newRow("a zero duration is unknown")
            << QList<ConversionJob>{jobWith(Status::done(), 0, 0.0),
                                    jobWith(Status::pending(), 0, 30.0)}
            << 0.5;
        // 60 of 80 seconds: a failed job has nothing left to wait for.
        QTest::newRow("a failed long job counts as finished")
            << QList<ConversionJob>{jobWith(Status::failed("x"), 0, 60.0),
                                    jobWith(Status::pending(), 0, 20.0)}
            << 0.75;
        QTest::newRow("a long job half way beside a short one done")
            << QList<ConversionJob>{jobWith(Status::done(), 0, 3.0),
                                    jobWith(Status::running(), 0.5, 60.0)}
            << 33.0 / 63;
        // 6 seconds done and 600 * 0.02 = 12 for the one just started, out of 606.
        QTest::newRow("a long job just started counts a little")
            << QList<ConversionJob>{jobWith(Status::done(), 0, 6.0),
                                    jobWith(Status::running(), 0, 600.0)}
            << 18.0 / 606;
        // The cap applies to the job before it is weighed: 297 * 0.99 = 294.03, plus 3, out of
        // 300.
        QTest::newRow("a long job at its end is held below done")
            << QList<ConversionJob>{jobWith(Status::done(), 0, 3.0),
                                    jobWith(Status::running(), 1.0, 297.0)}
            << (3 + 297 * 0.99) / 300;
    }
    void overallProgress()
    {
        QFETCH(QList<ConversionJob>, jobs);
        QFETCH(double, expected);
        // QCOMPARE allows doubles a tiny relative difference, so fractions such as 27 / 207 need
        // not match to the last bit.
        QCOMPARE(ConversionEngine::overallProgress(jobs), expected);
    }
};

PELKO_REGISTER_TEST(EngineFiguresTest)
#include "tst_enginefigures.moc"
