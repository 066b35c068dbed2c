#include "CliFaultFixture.h"
#include "TestRegistry.h"

#include <QDeadlineTimer>
#include <QThread>

#include <csignal>
#include <functional>
#include <memory>

using namespace pelko;
using namespace pelko::test;

namespace {

// Copies its input to its output: an output shows what its source held when converted.
const QString copyingConversion =
    QStringLiteral("in=; prev=; for a; do [ \"$prev\" = -i ] && in=$a; prev=$a; done\n"
                   "     cat \"$in\" > \"$out\"");

// The facts of a video for an MP4, of a recording for anything else.
const QString probeByName =
    QStringLiteral(
        "for last; do :; done\n"
        "case \"$last\" in\n"
        "  *.mp4) echo '{\"format\":{\"duration\":\"100\"},\"streams\":[{\"codec_type\":\"video\","
        "\"codec_name\":\"h264\",\"width\":320,\"height\":240}]}' ;;\n"
        "  *) %1 ;;\n"
        "esac")
        .arg(answersProbe);

const QStringList audioMode = {"--mode", "audioToAudio"};

QByteArray chunk(int index)
{
    return QStringLiteral("chunk %1 of a recording\n").arg(index).toUtf8();
}

constexpr int chunkCount = 4;

QByteArray wholeRecording()
{
    QByteArray whole;
    for (int i = 0; i < chunkCount; ++i)
        whole += chunk(i);
    return whole;
}

// How a file comes into the watched folder.
enum class Arrival {
    // Written in chunks through one descriptor, with pauses longer than the settle time.
    heldOpen,
    // Appended to in chunks, closed after each, the pauses much shorter than the settle time.
    reopened,
    movedIn,
    // Written held open under a hidden name, then renamed.
    renamedFromHidden,
    // Written elsewhere in a folder of its own, which is then moved in.
    folderMovedIn,
    // Written held open into a folder made after the start.
    intoNewFolder,
};

} // namespace

// The program watching folders, as a service would run it: stopped by signals to its
// process group, its state in a folder of the test's own.
class CliWatchTest : public QObject, protected CliFaultFixture {
    Q_OBJECT

    // One run of `watch --json`.
    class WatchRun {
    public:
        WatchRun(const QString &stateHome, const QStringList &arguments)
        {
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert(QStringLiteral("XDG_STATE_HOME"), stateHome);
            m_cli.setProcessEnvironment(environment);
            startInOwnGroup(m_cli, QStringList{"watch", "--json"} + arguments);
        }
        ~WatchRun()
        {
            if (m_cli.state() != QProcess::NotRunning) {
                ::kill(-static_cast<pid_t>(m_cli.processId()), SIGKILL);
                m_cli.waitForFinished(endTimeout);
            }
        }

        QList<QJsonObject> events(const QString &kind)
        {
            m_output += m_cli.readAllStandardOutput();
            return eventsOf(m_output, kind);
        }
        // The inputs of the done events so far, in order.
        QStringList converted()
        {
            QStringList inputs;
            for (const QJsonObject &event : events(QStringLiteral("done")))
                inputs.append(event.value("input").toString());
            return inputs;
        }
        // Whether `ready` comes to hold while the program runs.
        bool waitUntil(const std::function<bool()> &ready)
        {
            const QDeadlineTimer deadline(readyTimeout);
            while (!ready()) {
                if (deadline.hasExpired() || m_cli.state() == QProcess::NotRunning)
                    return ready();
                m_cli.waitForReadyRead(50);
            }
            return true;
        }
        // Once every folder is watched.
        bool started()
        {
            return waitUntil([this] { return !events(QStringLiteral("watch")).isEmpty(); });
        }
        bool hasConverted(const QString &input)
        {
            return waitUntil([this, &input] { return converted().contains(input); });
        }
        [[nodiscard]] QString stateFile()
        {
            return events(QStringLiteral("watch")).value(0).value("stateFile").toString();
        }
        // Sends the signal to the program's group; its exit status, -1 where it did not end.
        int stop(int signal = SIGTERM)
        {
            ::kill(-static_cast<pid_t>(m_cli.processId()), signal);
            if (!m_cli.waitForFinished(endTimeout) || m_cli.exitStatus() != QProcess::NormalExit)
                return -1;
            events(QString());
            return m_cli.exitCode();
        }
        // Whether it ended by itself with `status`.
        bool endsWith(int status)
        {
            return m_cli.waitForFinished(endTimeout) &&
                   m_cli.exitStatus() == QProcess::NormalExit && m_cli.exitCode() == status;
        }
        [[nodiscard]] bool isRunning() const { return m_cli.state() == QProcess::Running; }
        QByteArray errors() { return m_cli.readAllStandardError(); }

    private:
        QProcess m_cli;
        QByteArray m_output;
    };

    [[nodiscard]] QString watched(const QString &relative = {}) const
    {
        return relative.isEmpty() ? path(QStringLiteral("in"))
                                  : path(QStringLiteral("in/") + relative);
    }
    [[nodiscard]] QStringList conversions() const
    {
        return linesOf(path(QStringLiteral("conversions")));
    }

    void installCopying()
    {
        installFFmpeg(answersVersion, copyingConversion);
        installFFprobe(probeByName);
    }

    std::unique_ptr<WatchRun> watch(const QStringList &options = audioMode,
                                    const QString &settle = QStringLiteral("0.3"))
    {
        QDir().mkpath(watched());
        return std::make_unique<WatchRun>(
            path(QStringLiteral("state")),
            QStringList{"--settle", settle, "--audio-codec", "mp3", "--ffmpeg", ffmpeg()} +
                options + QStringList{watched()});
    }

    // A file complete at once, written well after every other file the watch was to see came
    // to rest: those were taken in an earlier round, whose batch had ended before this one's.
    bool settleWith(WatchRun &run, const QString &sentinel, int settleMilliseconds = 300)
    {
        QThread::msleep(3 * settleMilliseconds);
        writeFile(sentinel, "sentinel\n");
        return run.hasConverted(sentinel);
    }

    // Brings the recording in as `how` says; returns its path. `takenEarly` says whether
    // anything was converted before its last step.
    QString arrive(Arrival how, int settleMilliseconds, bool &takenEarly)
    {
        // Two and a half settle times: a pause of whole ones could end just as a rescan looks.
        const unsigned long pause = 5 * settleMilliseconds / 2;
        const auto writeHeldOpen = [&](const QString &file) {
            QDir().mkpath(QFileInfo(file).path());
            QFile written(file);
            if (!written.open(QIODevice::WriteOnly))
                qFatal("cannot write %s", qPrintable(file));
            for (int i = 0; i < chunkCount; ++i) {
                written.write(chunk(i));
                written.flush();
                QThread::msleep(pause);
            }
            takenEarly = !conversions().isEmpty();
        };
        switch (how) {
        case Arrival::heldOpen:
            writeHeldOpen(watched("tone.wav"));
            return watched("tone.wav");
        case Arrival::intoNewFolder:
            // Written into once a rescan has been there: inotify cannot tell what was
            // written before a folder's watch began.
            QDir().mkpath(watched("new/deeper"));
            QThread::msleep(2 * settleMilliseconds);
            writeHeldOpen(watched("new/deeper/tone.wav"));
            return watched("new/deeper/tone.wav");
        case Arrival::reopened:
            // Over more than two settle times, so that rescans come between the chunks.
            for (int i = 0; i < 25; ++i) {
                if (i == 24)
                    takenEarly = !conversions().isEmpty();
                QFile appended(watched("tone.wav"));
                if (!appended.open(QIODevice::Append) || appended.write(chunk(i)) < 0)
                    qFatal("cannot append");
                appended.close();
                QThread::msleep(settleMilliseconds / 10);
            }
            return watched("tone.wav");
        case Arrival::movedIn:
            writeFile(path(QStringLiteral("elsewhere/tone.wav")), wholeRecording());
            takenEarly = !conversions().isEmpty();
            QDir().rename(path(QStringLiteral("elsewhere/tone.wav")), watched("tone.wav"));
            return watched("tone.wav");
        case Arrival::renamedFromHidden:
            writeHeldOpen(watched(".tone.wav.part"));
            QDir().rename(watched(".tone.wav.part"), watched("tone.wav"));
            return watched("tone.wav");
        case Arrival::folderMovedIn:
            writeFile(path(QStringLiteral("elsewhere/take/tone.wav")), wholeRecording());
            takenEarly = !conversions().isEmpty();
            QDir().rename(path(QStringLiteral("elsewhere/take")), watched("take"));
            return watched("take/tone.wav");
        }
        return {};
    }

private Q_SLOTS:
    void init() { QVERIFY(m_dir.isValid()); }
    void cleanup() { emptyFolder(); }

    // A file is converted once, after it is complete, however it arrives.
    void convertedOnceComplete_data()
    {
        QTest::addColumn<Arrival>("arrival");
        QTest::addColumn<int>("settle");
        QTest::newRow("written held open, pausing beyond the settle time")
            << Arrival::heldOpen << 300;
        QTest::newRow("appended to, closed after each chunk") << Arrival::reopened << 500;
        QTest::newRow("moved in") << Arrival::movedIn << 300;
        QTest::newRow("renamed from the hidden name it was written under")
            << Arrival::renamedFromHidden << 300;
        QTest::newRow("moved in with its folder") << Arrival::folderMovedIn << 300;
        QTest::newRow("written held open into folders made after the start")
            << Arrival::intoNewFolder << 300;
    }
    void convertedOnceComplete()
    {
        QFETCH(Arrival, arrival);
        QFETCH(int, settle);
        installCopying();
        const auto run = watch(audioMode, QString::number(settle / 1000.0));
        QVERIFY(run->started());
        bool takenEarly = false;
        const QString source = arrive(arrival, settle, takenEarly);
        QVERIFY2(!takenEarly, "nothing is converted before the file is complete");
        QVERIFY(run->hasConverted(source));
        const QString sentinel = watched("sentinel.wav");
        QVERIFY(settleWith(*run, sentinel, settle));
        QCOMPARE(run->converted(), QStringList({source, sentinel}));
        QCOMPARE(conversions().size(), 2);
        QCOMPARE(contentsOf(QFileInfo(source).path() + "/tone.mp3"), contentsOf(source));
        QCOMPARE(run->stop(), 130);
    }

    void partialFileNeverTaken()
    {
        installCopying();
        const auto run = watch();
        QVERIFY(run->started());
        QFile partial(watched("partial.wav"));
        QVERIFY(partial.open(QIODevice::WriteOnly));
        QVERIFY(partial.write(chunk(0)) > 0);
        QVERIFY(partial.flush());
        const QString sentinel = watched("sentinel.wav");
        QVERIFY(settleWith(*run, sentinel));
        QCOMPARE(run->converted(), QStringList{sentinel});
        QCOMPARE(conversions().size(), 1);
        QCOMPARE(run->stop(), 130);
    }

    // Its outputs, the engine's hidden temporary files, and what the intake does not take in
    // the mode are never converted; outputs into a folder mirror the watched one.
    void neverTakesItsOwnFiles_data()
    {
        QTest::addColumn<QString>("outputFolder");
        QTest::addColumn<QString>("subfolderOutput");
        QTest::newRow("outputs beside their sources") << QString() << "sub/b.mp3";
        QTest::newRow("output folder inside the watched folder") << "converted"
                                                                 << "converted/in/sub/b.mp3";
        QTest::newRow("output folder is the watched folder") << "."
                                                             << "in/sub/b.mp3";
    }
    void neverTakesItsOwnFiles()
    {
        QFETCH(QString, outputFolder);
        QFETCH(QString, subfolderOutput);
        installCopying();
        writeFile(watched("a.wav"), "a\n");
        writeFile(watched("sub/b.wav"), "b\n");
        writeFile(watched("clip.mp4"), "video\n");
        writeFile(watched("notes.txt"), "notes\n");
        writeFile(watched(".pelko-tmp-0F8E4D2C-1B3A-4C5D-8E9F-A0B1C2D3E4F5/"
                          ".pelko-tmp-0F8E4D2C-1B3A-4C5D-8E9F-A0B1C2D3E4F5.wav"),
                  "partial\n");
        const auto run = watch(
            outputFolder.isEmpty()
                ? audioMode
                : audioMode + QStringList{"--output", QDir(watched()).filePath(outputFolder)});
        QVERIFY(run->started());
        QVERIFY(run->hasConverted(watched("a.wav")));
        QVERIFY(run->hasConverted(watched("sub/b.wav")));
        QCOMPARE(contentsOf(watched(subfolderOutput)), "b\n");
        const QString sentinel = watched("sentinel.wav");
        QVERIFY(settleWith(*run, sentinel));
        QStringList converted = run->converted();
        converted.sort();
        QCOMPARE(converted,
                 QStringList({watched("a.wav"), watched("sentinel.wav"), watched("sub/b.wav")}));
        QCOMPARE(conversions().size(), 3);
        QCOMPARE(run->stop(), 130);
    }

    // Without --mode the mode follows the files, as for files dropped into an empty queue.
    void modeFollowsTheFiles()
    {
        installCopying();
        writeFile(watched("a.wav"), "a\n");
        writeFile(watched("clip.mp4"), "video\n");
        const auto run = watch({});
        QVERIFY(run->started());
        QVERIFY(run->hasConverted(watched("a.wav")));
        QVERIFY(run->hasConverted(watched("clip.mp4")));
        QCOMPARE(contentsOf(watched("a.mp3")), "a\n");
        const QString sentinel = watched("sentinel.wav");
        QVERIFY(settleWith(*run, sentinel));
        QCOMPARE(run->converted().size(), 3);
        QCOMPARE(run->stop(), 130);
    }

    // Started again, it converts only what is new or has changed since.
    void restartConvertsNothingTwice_data()
    {
        QTest::addColumn<QString>("change");
        QTest::newRow("nothing changed") << "none";
        QTest::newRow("a source grew") << "size";
        QTest::newRow("a source's time changed") << "time";
    }
    void restartConvertsNothingTwice()
    {
        QFETCH(QString, change);
        installCopying();
        writeFile(watched("a.wav"), "a\n");
        writeFile(watched("b.wav"), "b\n");
        {
            const auto first = watch();
            QVERIFY(first->hasConverted(watched("a.wav")));
            QVERIFY(first->hasConverted(watched("b.wav")));
            QCOMPARE(first->stop(SIGTERM), 130);
        }
        if (change == QLatin1String("size")) {
            writeFile(watched("a.wav"), "a, longer\n");
        } else if (change == QLatin1String("time")) {
            QFile file(watched("a.wav"));
            QVERIFY(file.open(QIODevice::ReadWrite));
            QVERIFY(file.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-3600),
                                     QFileDevice::FileModificationTime));
        }

        const auto again = watch();
        QVERIFY(again->started());
        const QString sentinel = watched("sentinel.wav");
        QVERIFY(settleWith(*again, sentinel));
        const QStringList expected = change == QLatin1String("none")
                                         ? QStringList{sentinel}
                                         : QStringList{watched("a.wav"), sentinel};
        QCOMPARE(again->converted(), expected);
        if (change == QLatin1String("size"))
            QCOMPARE(contentsOf(watched("a (2).mp3")), "a, longer\n");
        QCOMPARE(again->stop(), 130);
    }

    // A stop signal ends conversions under way and removes their temporary files; the state
    // holds what ended before, and the next start converts what was cut short.
    void stopEndsCleanly_data()
    {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGINT") << SIGINT;
        QTest::newRow("SIGTERM") << SIGTERM;
        QTest::newRow("SIGHUP") << SIGHUP;
    }
    void stopEndsCleanly()
    {
        QFETCH(int, signal);
        installFFmpeg(answersVersion, QStringLiteral("case \"$*\" in *slow.wav*)\n"
                                                     "     printf partial > \"$out\"\n     ") +
                                          hangingBody(pidLog()) +
                                          QStringLiteral(" ;; esac\n     ") + copyingConversion);
        installFFprobe(probeByName);
        writeFile(watched("quick.wav"), "quick\n");
        writeFile(watched("slow.wav"), "slow\n");
        QString stateFile;
        {
            const auto run = watch(audioMode + QStringList{"--jobs", "2"});
            QVERIFY(run->hasConverted(watched("quick.wav")));
            QVERIFY(run->waitUntil([this] { return !loggedPids(pidLog()).isEmpty(); }));
            stateFile = run->stateFile();
            QCOMPARE(run->stop(signal), 130);
        }
        QCOMPARE(runningChildren(), QList<qint64>());
        QCOMPARE(temporaryFiles(), QStringList());
        const QJsonObject files =
            QJsonDocument::fromJson(contentsOf(stateFile)).object().value("files").toObject();
        QVERIFY(files.contains(watched("quick.wav")));
        QVERIFY(files.contains(watched("quick.mp3")));
        QVERIFY(!files.contains(watched("slow.wav")));

        installCopying();
        const auto again = watch();
        QVERIFY(again->hasConverted(watched("slow.wav")));
        QCOMPARE(contentsOf(watched("slow.mp3")), "slow\n");
        QCOMPARE(again->converted(), QStringList{watched("slow.wav")});
        QCOMPARE(again->stop(), 130);
    }

    // A damaged state file is said in one line and kept aside; the watch starts afresh.
    void damagedStateFile_data()
    {
        QTest::addColumn<QByteArray>("damage");
        QTest::newRow("not JSON") << QByteArray("\x01\xff garbage", 10);
        QTest::newRow("cut short") << QByteArray("half");
        QTest::newRow("another shape") << QByteArray("[1, 2, 3]");
        QTest::newRow("an entry without its time")
            << QByteArray(R"({"version":1,"files":{"/in/a.wav":{"size":2}}})");
    }
    void damagedStateFile()
    {
        QFETCH(QByteArray, damage);
        installCopying();
        writeFile(watched("a.wav"), "a\n");
        const QStringList options = audioMode + QStringList{"--output", path("out")};
        QString stateFile;
        {
            const auto first = watch(options);
            QVERIFY(first->hasConverted(watched("a.wav")));
            stateFile = first->stateFile();
            QCOMPARE(first->stop(), 130);
        }
        if (damage == "half")
            damage = contentsOf(stateFile).first(contentsOf(stateFile).size() / 2);
        writeFile(stateFile, damage);

        const auto again = watch(options);
        QVERIFY(again->hasConverted(watched("a.wav")));
        QCOMPARE(contentsOf(path("out/in/a (2).mp3")), "a\n");
        QCOMPARE(again->stop(), 130);
        const QString errors = QString::fromUtf8(again->errors());
        QCOMPARE(errors.count(u'\n'), 1);
        QVERIFY2(errors.contains(stateFile) && errors.contains("damaged"), qPrintable(errors));
        const QFileInfo state(stateFile);
        const QStringList aside = state.dir().entryList({state.fileName() + ".damaged-*"});
        QCOMPARE(aside.size(), 1);
        QVERIFY2(errors.contains(aside[0]), qPrintable(errors));
        QCOMPARE(contentsOf(state.dir().filePath(aside[0])), damage);
        const QJsonObject files =
            QJsonDocument::fromJson(contentsOf(stateFile)).object().value("files").toObject();
        QVERIFY(files.contains(watched("a.wav")));
    }

    // Two watches of the same folders would each take the other's outputs for new files.
    void secondWatchOfTheSameFoldersRefused()
    {
        installCopying();
        const auto first = watch();
        QVERIFY(first->started());
        const auto second = watch();
        QVERIFY(second->endsWith(1));
        QVERIFY(second->errors().contains("another watch of these folders is running"));
        QVERIFY(first->isRunning());
        QCOMPARE(first->stop(), 130);
    }
};

PELKO_REGISTER_TEST(CliWatchTest)
#include "tst_cliwatch.moc"
