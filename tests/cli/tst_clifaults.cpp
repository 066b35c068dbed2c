#include "CliFaultFixture.h"
#include "FileSystemAliases.h"
#include "MediaGenerator.h"
#include "TestRegistry.h"
#include "engine/FailureReason.h"
#include "toolchain/MediaProbeService.h"

#include <QDeadlineTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <csignal>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace pelko;
using namespace pelko::test;

// Signals in every phase, a reader that goes away, a kill it cannot catch, a disk that
// fills, another program writing into the same folder, an ffmpeg that goes away.
class CliFaultTest : public QObject, protected CliFaultFixture {
    Q_OBJECT

private Q_SLOTS:
    void init() { QVERIFY(m_dir.isValid()); }
    void cleanup() { emptyFolder(); }

    void stopSignalInEveryPhase_data()
    {
        addPhases(
            {"locating", "probing", "probe command", "thumbnail command", "converting", "run-job"});
    }
    void stopSignalInEveryPhase()
    {
        QFETCH(QString, phase);
        QFETCH(int, signal);
        QProcess cli;
        startInOwnGroup(cli, hangIn(phase));
        QVERIFY(cli.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(!loggedPids(pidLog()).isEmpty(), readyTimeout);
        // A terminal signals its foreground group; the children are never part of it.
        for (const qint64 child : loggedPids(pidLog()))
            QCOMPARE(::getsid(static_cast<pid_t>(child)), static_cast<pid_t>(child));

        QCOMPARE(::kill(-static_cast<pid_t>(cli.processId()), signal), 0);
        QVERIFY(cli.waitForFinished(endTimeout));
        QCOMPARE(cli.exitStatus(), QProcess::NormalExit);
        QCOMPARE(cli.exitCode(), 130);
        QCOMPARE(temporaryFiles(), QStringList());
        QCOMPARE(runningChildren(), QList<qint64>());
        // Probes not yet started were dropped, and nothing started after the signal.
        QVERIFY(loggedPids(pidLog()).size() <= MediaProbeService::maxConcurrentProbes);
        QCOMPARE(linesOf(path(QStringLiteral("conversions"))).size(), converts(phase) ? 1 : 0);
    }

    // Killed mid-batch, the program leaves neither children nor temporary files: the death
    // signal ends the children and its guardian removes the files. Both are immediate; the
    // margin is for a busy machine.
    void killedProgramLeavesNothing_data()
    {
        QTest::addColumn<QString>("phase");
        for (const char *phase : {"locating", "probing", "converting", "run-job"})
            QTest::newRow(phase) << QString::fromLatin1(phase);
    }
    void killedProgramLeavesNothing()
    {
        QFETCH(QString, phase);
        QProcess cli;
        startInOwnGroup(cli, hangIn(phase));
        QVERIFY(cli.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(!loggedPids(pidLog()).isEmpty(), readyTimeout);
        QCOMPARE(temporaryFiles().size(), converts(phase) ? 1 : 0);
        QCOMPARE(::kill(static_cast<pid_t>(cli.processId()), SIGKILL), 0);
        QVERIFY(cli.waitForFinished(endTimeout));
        QTRY_COMPARE_WITH_TIMEOUT(runningChildren(), QList<qint64>(), 5'000);
        QTRY_COMPARE_WITH_TIMEOUT(temporaryFiles(), QStringList(), 5'000);
    }

    // `| head -1`: the reader leaves after the first progress line while ffmpeg writes.
    void closedOutputStopsInOrder()
    {
        installFFmpeg(answersVersion, QStringLiteral("printf partial > \"$out\"\n"
                                                     "echo $$ >> '%1'\n"
                                                     "i=0\n"
                                                     "while :; do\n"
                                                     "  i=$((i + 1000000)); echo out_time_us=$i\n"
                                                     "  sleep 0.1\n"
                                                     "done")
                                          .arg(pidLog()));
        installFFprobe(answersProbe);
        const QStringList sources = inputs(QStringLiteral("in"), 2);
        const QString status = path(QStringLiteral("status"));
        QProcess shell;
        shell.start(
            QStringLiteral("/bin/sh"),
            QStringList{QStringLiteral("-c"),
                        QStringLiteral("{ \"$0\" \"$@\"; echo $? > '%1'; } | head -1").arg(status),
                        QStringLiteral(PELKO_CLI_EXECUTABLE), "convert", "--json", "--mode",
                        "audioToAudio", "--jobs", "1", "--ffmpeg", ffmpeg()} +
                sources);
        QVERIFY(shell.waitForFinished(endTimeout));
        QCOMPARE(shell.readAllStandardOutput().count('\n'), 1);
        QCOMPARE(linesOf(status), QStringList{QStringLiteral("130")});
        QCOMPARE(loggedPids(pidLog()).size(), 1);
        QCOMPARE(runningChildren(), QList<qint64>());
        QCOMPARE(temporaryFiles(), QStringList());
        QVERIFY(!QFileInfo::exists(path(QStringLiteral("in/tone0.mp3"))));
        QVERIFY(!QFileInfo::exists(path(QStringLiteral("in/tone1.mp3"))));
    }

    // Two batches started together into one folder: both planned the same free name, and
    // the one that finishes second takes the next.
    void concurrentBatchesKeepBothResults()
    {
        // Each conversion waits until both have begun, then writes its own process id.
        const QString began = path(QStringLiteral("began"));
        installFFmpeg(answersVersion,
                      QStringLiteral("echo $$ >> '%1'\n"
                                     "i=0\n"
                                     "while [ $(wc -l < '%1') -lt 2 ] && [ $i -lt 300 ]; do\n"
                                     "  sleep 0.05; i=$((i + 1))\n"
                                     "done\n"
                                     "echo $$ > \"$out\"")
                          .arg(began));
        installFFprobe(answersProbe);
        const QString tone = path(QStringLiteral("tone.wav"));
        writeSilentWav(tone);
        const QString out = path(QStringLiteral("out"));

        QProcess first;
        QProcess second;
        for (QProcess *cli : {&first, &second})
            cli->start(QStringLiteral(PELKO_CLI_EXECUTABLE),
                       {"convert", "--json", "--no-hardware", "--output", out, "--ffmpeg", ffmpeg(),
                        tone});
        QStringList outputs;
        QStringList writers;
        for (QProcess *cli : {&first, &second}) {
            QVERIFY(cli->waitForFinished(endTimeout));
            QCOMPARE(cli->exitCode(), 0);
            const QList<QJsonObject> done = eventsOf(cli->readAllStandardOutput(), "done");
            QCOMPARE(done.size(), 1);
            outputs.append(done[0].value("output").toString());
            writers.append(QString::fromLatin1(contentsOf(outputs.last()).trimmed()));
        }
        outputs.sort();
        QCOMPARE(outputs, (QStringList{out + "/tone (2).mp3", out + "/tone.mp3"}));
        writers.sort();
        QStringList conversions = linesOf(began);
        conversions.sort();
        QCOMPARE(writers, conversions);
        QCOMPARE(temporaryFiles(), QStringList());
    }

    // The user saves a file at the output's name while the job runs: it stays, unless
    // --overwrite was given.
    void fileSavedAtTheOutputWhileRunning_data()
    {
        QTest::addColumn<bool>("overwrite");
        QTest::addColumn<QString>("placed");
        QTest::newRow("kept") << false << "out/tone (2).mp3";
        QTest::newRow("overwriting") << true << "out/tone.mp3";
    }
    void fileSavedAtTheOutputWhileRunning()
    {
        QFETCH(bool, overwrite);
        QFETCH(QString, placed);
        const QString saved = path(QStringLiteral("out/tone.mp3"));
        installFFmpeg(
            answersVersion,
            QStringLiteral("printf \"the user's\" > '%1'\nprintf converted > \"$out\"").arg(saved));
        installFFprobe(answersProbe);
        const QString tone = path(QStringLiteral("tone.wav"));
        writeSilentWav(tone);
        QStringList arguments = {"--output", path(QStringLiteral("out")), tone};
        if (overwrite)
            arguments.prepend(QStringLiteral("--overwrite"));

        const QList<QJsonObject> done = eventsOf(convert(arguments, 0), "done");
        QCOMPARE(done.size(), 1);
        QCOMPARE(done[0].value("output").toString(), path(placed));
        QCOMPARE(contentsOf(path(placed)), "converted");
        QCOMPARE(contentsOf(saved), overwrite ? "converted" : "the user's");
        QCOMPARE(temporaryFiles(), QStringList());
    }

    // Planned beside an existing file of the longest name the file system takes, " (2)"
    // would not fit: the name is shortened when the batch is planned, not refused after
    // the conversion.
    void longNameShortenedWhenPlanned()
    {
        installFFmpeg(answersVersion, QStringLiteral("printf converted > \"$out\""));
        installFFprobe(answersProbe);
        const QString stem(251, u'a');
        const QString source = path(stem + ".wav");
        writeSilentWav(source);
        const QString existing = path("out/" + stem + ".mp3");
        writeFile(existing, "older");

        const QList<QJsonObject> done =
            eventsOf(convert({"--output", path(QStringLiteral("out")), source}, 0), "done");
        QCOMPARE(done.size(), 1);
        const QString expected = path("out/" + stem.first(247) + " (2).mp3");
        QCOMPARE(done[0].value("output").toString(), expected);
        QCOMPARE(contentsOf(expected), "converted");
        QCOMPARE(contentsOf(existing), "older");
    }

    // Reasons that name FFmpeg, not the source, when it is the one that failed.
    void ffmpegFailureReasons_data()
    {
        QTest::addColumn<QString>("conversion");
        QTest::addColumn<QStringList>("reasons");
        QTest::newRow("deleted during the batch")
            << "rm -f \"$0\"\nprintf converted > \"$out\""
            << QStringList{FailureReason::ffmpegCouldNotStart};
        QTest::newRow("killed by a signal")
            << "printf partial > \"$out\"\nkill -KILL $$"
            << QStringList{FailureReason::ffmpegStoppedUnexpectedly,
                           FailureReason::ffmpegStoppedUnexpectedly};
        // How ffmpeg ends after SIGTERM or SIGINT at -v error: silently, with status 255.
        QTest::newRow("stopped by a signal it caught")
            << "printf partial > \"$out\"\nexit 255"
            << QStringList{FailureReason::ffmpegStoppedUnexpectedly,
                           FailureReason::ffmpegStoppedUnexpectedly};
        QTest::newRow("status 255 with a message")
            << "echo 'Unknown encoder' >&2\nexit 255"
            << QStringList{QStringLiteral("Unknown encoder"), QStringLiteral("Unknown encoder")};
    }
    void ffmpegFailureReasons()
    {
        QFETCH(QString, conversion);
        QFETCH(QStringList, reasons);
        installFFmpeg(answersVersion, conversion);
        installFFprobe(answersProbe);
        inputs(QStringLiteral("in"), 2);

        const QList<QJsonObject> failed =
            eventsOf(convert({"--jobs", "1", path(QStringLiteral("in"))}, 1), "failed");
        QStringList given;
        for (const QJsonObject &event : failed)
            given.append(event.value("reason").toString());
        QCOMPARE(given, reasons);
        QCOMPARE(temporaryFiles(), QStringList());
    }

    // Hidden files a killed run left in the output folder go when a batch starts there;
    // one that a running batch holds, and a file of the user's named alike, stay.
    void staleTemporaryFilesRemovedAtStart()
    {
        installFFmpeg(answersVersion, QStringLiteral("printf converted > \"$out\""));
        installFFprobe(answersProbe);
        const QString tone = path(QStringLiteral("tone.wav"));
        writeSilentWav(tone);
        const QString stale =
            path(QStringLiteral("out/.pelko-tmp-0F8E4D2C-1B3A-4C5D-8E9F-A0B1C2D3E4F5.mp3"));
        const QString held =
            path(QStringLiteral("out/.pelko-tmp-11111111-2222-3333-4444-555555555555.mp3"));
        const QString usersOwn = path(QStringLiteral("out/.pelko-tmp-notes.txt"));
        for (const QString &file : {stale, held, usersOwn})
            writeFile(file, "partial");
        QFile holder(held);
        QVERIFY(holder.open(QIODevice::ReadOnly));
        QCOMPARE(::flock(holder.handle(), LOCK_EX | LOCK_NB), 0);

        const QList<QJsonObject> done =
            eventsOf(convert({"--output", path(QStringLiteral("out")), tone}, 0), "done");
        QCOMPARE(done.size(), 1);
        QVERIFY(!QFileInfo::exists(stale));
        QVERIFY(QFileInfo::exists(held));
        QVERIFY(QFileInfo::exists(usersOwn));
    }

    // A source reached a second way is never replaced, with or without --overwrite: its
    // output takes the own-source name, and a job line naming it as the output is refused.
    void sourceNeverReplacedThroughAnAlias_data()
    {
        QTest::addColumn<AliasKind>("kind");
        QTest::addColumn<bool>("overwrite");
        for (const auto &[name, kind] : aliasKinds) {
            QTest::addRow("%s, keeping", name) << kind << false;
            QTest::addRow("%s, overwriting", name) << kind << true;
        }
    }
    void sourceNeverReplacedThroughAnAlias()
    {
        QFETCH(AliasKind, kind);
        QFETCH(bool, overwrite);
        const AliasedSource alias(kind, path(QStringLiteral("files")));
        if (!alias.unavailable().isEmpty())
            QSKIP(qPrintable(alias.unavailable()));
        installFFmpeg(answersVersion, QStringLiteral("printf converted > \"$out\""));
        installFFprobe(answersProbe);
        QStringList arguments = {"--mode",   "audioToAudio",       "--audio-codec", "mp3",
                                 "--output", alias.outputFolder(), alias.source()};
        if (overwrite)
            arguments.prepend(QStringLiteral("--overwrite"));

        const QList<QJsonObject> done = eventsOf(convert(arguments, 0), "done");
        QCOMPARE(contentsOf(alias.source()), QByteArray(AliasedSource::sourceBytes));
        QCOMPARE(done.size(), 1);
        const QString output = done[0].value("output").toString();
        QCOMPARE(QFileInfo(output).fileName(),
                 QFileInfo(alias.proposedOutput()).completeBaseName() + " (converted).mp3");
        QCOMPARE(contentsOf(output), "converted");

        ConversionSettings settings;
        settings.mode = ConversionMode::audioToAudio;
        const PlannedJob line{alias.source(), alias.proposedOutput(), settings};
        QProcess runJob;
        runJob.start(QStringLiteral(PELKO_CLI_EXECUTABLE),
                     {"run-job", "--ffmpeg", ffmpeg(), QString::fromUtf8(line.toJsonLine())});
        QVERIFY(runJob.waitForFinished(endTimeout));
        QCOMPARE(runJob.exitCode(), 2);
        QVERIFY2(runJob.readAllStandardError().contains("the output is the source"),
                 "the refusal names its reason");
        QCOMPARE(contentsOf(alias.source()), QByteArray(AliasedSource::sourceBytes));
        QCOMPARE(temporaryFilesBelow(alias.outputFolder()), QStringList());
    }

    // A planned source that another account replaced on a shared folder by what is no
    // regular file: its job fails without the file being probed (a FIFO held the probe for
    // good), the next job runs, and a stop signal still ends run-job.
    void sourceThatIsNoFileFailsUnopened_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("signal");
        QTest::newRow("FIFO, SIGTERM") << "FIFO" << SIGTERM;
        QTest::newRow("FIFO, SIGINT") << "FIFO" << SIGINT;
        QTest::newRow("socket, SIGTERM") << "socket" << SIGTERM;
        QTest::newRow("device, SIGTERM") << "device" << SIGTERM;
        QTest::newRow("folder, SIGTERM") << "folder" << SIGTERM;
    }
    void sourceThatIsNoFileFailsUnopened()
    {
        QFETCH(QString, kind);
        QFETCH(int, signal);
        installFFmpeg(answersVersion,
                      QStringLiteral("printf partial > \"$out\"\n") + hangingBody(pidLog()));
        const QString probed = path(QStringLiteral("probed"));
        installFFprobe(
            QStringLiteral("for last; do :; done\necho \"$last\" >> '%1'\n").arg(probed) +
            answersProbe);
        const QString tone = inputs(QStringLiteral("in"), 1).first();
        QString source = path(QStringLiteral("in/special.wav"));
        int socket = -1;
        const auto closeSocket = qScopeGuard([&socket] {
            if (socket >= 0)
                ::close(socket);
        });
        if (kind == QLatin1String("FIFO")) {
            QCOMPARE(::mkfifo(QFile::encodeName(source).constData(), 0600), 0);
        } else if (kind == QLatin1String("socket")) {
            socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            const QByteArray name = QFile::encodeName(source);
            QVERIFY(name.size() < qsizetype(sizeof(address.sun_path)));
            std::copy(name.cbegin(), name.cend(), address.sun_path);
            QCOMPARE(::bind(socket, reinterpret_cast<const sockaddr *>(&address), sizeof(address)),
                     0);
        } else if (kind == QLatin1String("device")) {
            source = QStringLiteral("/dev/null");
        } else {
            QVERIFY(QDir().mkpath(source));
        }
        ConversionSettings settings;
        settings.mode = ConversionMode::audioToAudio;
        QStringList arguments = {"run-job", "--ffmpeg", ffmpeg()};
        for (const PlannedJob &job : {PlannedJob{source, path("out/special.mp3"), settings},
                                      PlannedJob{tone, path("out/tone0.mp3"), settings}})
            arguments.append(QString::fromUtf8(job.toJsonLine()));

        QProcess cli;
        startInOwnGroup(cli, arguments);
        QByteArray output;
        const auto failed = [&cli, &output] {
            output += cli.readAllStandardOutput();
            return eventsOf(output, "failed");
        };
        QTRY_VERIFY_WITH_TIMEOUT(!failed().isEmpty() && !loggedPids(pidLog()).isEmpty(),
                                 readyTimeout);
        QCOMPARE(failed().size(), 1);
        QCOMPARE(failed()[0].value("input").toString(), source);
        QCOMPARE(failed()[0].value("reason").toString(), QStringLiteral("file could not be read"));
        QCOMPARE(linesOf(probed), QStringList{tone});

        QCOMPARE(::kill(-static_cast<pid_t>(cli.processId()), signal), 0);
        QVERIFY(cli.waitForFinished(endTimeout));
        QCOMPARE(cli.exitStatus(), QProcess::NormalExit);
        QCOMPARE(cli.exitCode(), 130);
        QCOMPARE(runningChildren(), QList<qint64>());
        QCOMPARE(temporaryFiles(), QStringList());
    }

    void writeFailureWithExitZeroFailsTheJob()
    {
        const QString failure =
            QStringLiteral("[out#0/mp3 @ 0x5581] Error writing trailer: No space left on device");
        installFFmpeg(answersVersion, QStringLiteral("printf 'cut short' > \"$out\"\n"
                                                     "echo '%1' >&2\n"
                                                     "exit 0")
                                          .arg(failure));
        installFFprobe(answersProbe);
        const QString source = inputs(QStringLiteral("in"), 1).first();
        QProcess cli;
        cli.start(QStringLiteral(PELKO_CLI_EXECUTABLE),
                  {"convert", "--json", "--ffmpeg", ffmpeg(), source});
        QVERIFY(cli.waitForFinished(endTimeout));
        QCOMPARE(cli.exitCode(), 1);
        QList<QJsonObject> failed;
        for (const QByteArray &line : cli.readAllStandardOutput().split('\n')) {
            const QJsonObject event = QJsonDocument::fromJson(line).object();
            QVERIFY(event.value("event") != QLatin1String("done"));
            if (event.value("event") == QLatin1String("failed"))
                failed.append(event);
        }
        QCOMPARE(failed.size(), 1);
        QCOMPARE(failed[0].value("reason").toString(), simplifiedErrorReason(failure));
        QVERIFY(!QFileInfo::exists(path(QStringLiteral("in/tone0.mp3"))));
        QCOMPARE(temporaryFiles(), QStringList());
    }
};

// A stop signal that lands while a child is being started: the child shares the program's
// memory and runs on a small stack until it runs its own program, so the program's handler
// must never run in it (it crashed convert and probe). Children that end at once keep the
// program starting new ones; each row runs many times, the signal at another moment each
// time, so that the race shows.
class CliSignalRaceTest : public QObject, protected CliFaultFixture {
    Q_OBJECT

private Q_SLOTS:
    void init() { QVERIFY(m_dir.isValid()); }
    void cleanup() { emptyFolder(); }

    void stopSignalWhileChildrenStart_data()
    {
        addPhases({"locating", "probing", "probe command", "converting"});
    }
    void stopSignalWhileChildrenStart()
    {
        QFETCH(QString, phase);
        QFETCH(int, signal);
        constexpr int runs = 10;
        // Every child notes its kind: v for -version, p for a probe, c for a conversion. The
        // last one of the phase hangs, so that the program is never done before the signal.
        const bool converting = phase == QLatin1String("converting");
        const QString started = path(QStringLiteral("started"));
        installFFmpeg(QStringLiteral("echo v >> '%1'; echo 'ffmpeg version 5.1'").arg(started),
                      // The output is a hidden temporary name: the input tells the job.
                      QStringLiteral("case \"$out\" in pipe:*) exit 1 ;; esac\n"
                                     "case \"$*\" in %1) exec sleep 30 ;; esac\n"
                                     "echo c >> '%2'; printf converted > \"$out\"")
                          .arg(converting ? "*/tone23.wav\\ *" : "/none", started));
        installFFprobe(QStringLiteral("for last; do :; done\n"
                                      "case \"$last\" in %1) exec sleep 30 ;; esac\n"
                                      "echo p >> '%2'\n")
                           .arg(converting ? "/none" : "*/tone23.wav", started) +
                       answersProbe);
        const QStringList sources = inputs(QStringLiteral("many"), 24);
        const QString output = path(QStringLiteral("out"));
        const QStringList arguments =
            phase == QLatin1String("probe command")
                ? QStringList{"probe", "--ffmpeg", ffmpeg()} + sources
                : QStringList{"convert", "--jobs",   "2",      "--output",
                              output,    "--ffmpeg", ffmpeg(), QFileInfo(sources.first()).path()};
        const char mark = phase == QLatin1String("locating") ? 'v' : converting ? 'c' : 'p';

        for (int run = 0; run < runs; ++run) {
            QFile::remove(started);
            QDir(output).removeRecursively();
            QProcess cli;
            // A cache folder of its own: each run asks ffmpeg for its facts afresh, so that
            // locating starts children every time.
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert(QStringLiteral("XDG_CACHE_HOME"),
                               path(QStringLiteral("cache%1").arg(run)));
            cli.setProcessEnvironment(environment);
            startInOwnGroup(cli, arguments);
            QVERIFY(cli.waitForStarted());
            QDeadlineTimer ready(readyTimeout);
            while (!contentsOf(started).contains(mark) && !ready.hasExpired())
                QThread::usleep(200);
            QVERIFY2(!ready.hasExpired(), "the phase began");
            // From at once to a few starts later, a different moment each run.
            QThread::usleep(static_cast<unsigned long>(run) * 1500);
            QCOMPARE(::kill(-static_cast<pid_t>(cli.processId()), signal), 0);
            QVERIFY(cli.waitForFinished(endTimeout));
            QVERIFY2(cli.exitStatus() == QProcess::NormalExit,
                     qPrintable(QStringLiteral("run %1 crashed").arg(run)));
            QCOMPARE(cli.exitCode(), 130);
            QCOMPARE(temporaryFiles(), QStringList());
        }
    }
};

PELKO_REGISTER_TEST(CliFaultTest)
PELKO_REGISTER_TEST(CliSignalRaceTest)
#include "tst_clifaults.moc"
