/*
 * Makes small clips with ffmpeg in a temporary folder and checks what the GStreamer framework
 * reports and draws for them. initTestCase runs first and fills a map from key to file path; the
 * data rows name files by key only, and path() looks them up. Since the generating commands fix
 * each clip's colours, size, rate and length, the expected values follow from them. The probe
 * tests compare tracks and duration, the frameAt tests compare a picture's size and two of its
 * pixels, and the last test runs both calls from several threads at once.
 */
#include "MediaGenerator.h"
#include "TestRegistry.h"
#include "platform/GStreamerMediaFramework.h"
#include "platform/desktop/PictureImage.h"

#include <QColor>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <future>
#include <vector>

#include <sys/stat.h>

using namespace pelko;
using pelko::test::SampleMedia;

namespace {

const QString ffmpeg = QStringLiteral("/usr/bin/ffmpeg");

// The list order matters: initTestCase makes the clips from first to last, and "@key" finds only
// what is already in the map. A key not there yet would become an empty argument.
struct Clip {
    const char *key;
    const char *fileName;
    // "@key" stands for the path of a clip made before.
    QStringList arguments;
};

// One call gives one input, so joined calls number their inputs from 0: in audioFirst the sine is
// input 0 and the test pattern input 1, as its "-map" options count them.
QStringList lavfi(const QString &graph)
{
    return {"-f", "lavfi", "-i", graph};
}

// One keyframe per clip, so a frame after the start is only reached by decoding forward.
const QStringList h264 = {"-c:v",    "libx264", "-preset", "ultrafast",     "-pix_fmt",
                          "yuv420p", "-g",      "1000",    "-sc_threshold", "0"};

// Clips whose colours say where a frame came from and which way up it is.
const QList<Clip> clips = {
    // One second red, then one second lime, with a sine track beside it.
    {"redThenLime", "red-then-lime.mp4",
     lavfi("color=c=red:s=320x240:r=25:d=1[a];color=c=lime:s=320x240:r=25:d=1[b];"
           "[a][b]concat") +
         lavfi("sine=duration=2") + h264 + QStringList{"-c:a", "aac"}},
    // Stored landscape, red on top; shown turned 90° clockwise like a phone recording
    // (display matrix −90), so the red half ends up on the right.
    {"phoneStored", "phone-stored.mp4",
     lavfi("color=c=red:s=320x120:r=25:d=1[a];color=c=blue:s=320x120:r=25:d=1[b];"
           "[a][b]vstack") +
         h264},
    // ffmpeg drops the rotation when encoding, so it is set on a copy.
    {"phone", "phone.mp4", {"-i", "@phoneStored", "-c", "copy", "-metadata:s:v:0", "rotate=270"}},
    {"smallHalves", "small-halves.mp4",
     lavfi("color=c=red:s=80x120:r=25:d=1[a];color=c=blue:s=80x120:r=25:d=1[b];"
           "[a][b]hstack") +
         h264},
    // Pixels twice as wide as tall: 160×120 stored, 320×120 on screen.
    {"anamorphic", "anamorphic.mp4",
     lavfi("color=c=red:s=80x120:r=25:d=1[a];color=c=blue:s=80x120:r=25:d=1[b];"
           "[a][b]hstack,setsar=2") +
         h264},
    {"halfSecond", "half-second.mp4", lavfi("color=c=yellow:s=160x120:r=25:d=0.5") + h264},
    {"audioFirst", "audio-first.mkv",
     lavfi("sine=duration=1") + lavfi("testsrc2=size=64x48:rate=10:duration=1") +
         QStringList{"-map", "0:a", "-map", "1:v", "-map", "0:a", "-c:a", "flac", "-c:v", "ffv1"}},
    {"still", "still.png", lavfi("color=c=red:s=64x64") + QStringList{"-frames:v", "1"}},
    // An MP4 whose only picture is cover art: no audio, no video track.
    {"coverOnly", "cover-only.mp4",
     lavfi("color=c=red:s=64x64") +
         QStringList{"-frames:v", "1", "-c:v", "mjpeg", "-disposition:v:0", "attached_pic"}},
};

// These go into the same map as the clips and before them, so a key used in both lists would end
// up naming the clip.
const QList<std::pair<const char *, SampleMedia>> samples = {
    {"landscapeStereo", SampleMedia::landscapeStereo},
    {"lowFrameRate", SampleMedia::lowFrameRate},
    {"surround96k", SampleMedia::surround96k},
    {"mp3WithCover", SampleMedia::mp3WithCover},
};

// Gives a track as text, such as "video 320x240 @12.5", so that a failed comparison of lists shows
// readable tracks.
QString describe(const MediaAssetInfo::Track &track)
{
    // Indexed by the track type's numeric value, so the order here must follow the enum, and a new
    // type needs a name here too.
    static const char *const names[] = {"video", "audio", "other"};
    QString text = QLatin1String(names[int(track.type)]);
    // Tests whether a size is present, not whether it is nonzero. If only one side is known the
    // other prints as -1, which matches no expected text.
    if (track.width || track.height)
        text +=
            QStringLiteral(" %1x%2").arg(track.width.value_or(-1)).arg(track.height.value_or(-1));
    if (track.frameRate)
        text += QStringLiteral(" @%1").arg(*track.frameRate);
    // A track without size and rate is just its type, so "audio" in a row also says that neither
    // was reported.
    return text;
}

// Keeps the order of the tracks, which probeReadsTracks compares as well.
QStringList describe(const QList<MediaAssetInfo::Track> &tracks)
{
    QStringList texts;
    for (const MediaAssetInfo::Track &track : tracks)
        texts << describe(track);
    return texts;
}

// Decoding goes through 4:2:0 YUV, so a flat colour comes back a few steps off.
bool isNear(QColor actual, QColor expected)
{
    // Each channel must be less than 40 off. The colours used in the clips differ by about 255 in
    // at least one channel, so none can pass for another.
    return std::abs(actual.red() - expected.red()) < 40 &&
           std::abs(actual.green() - expected.green()) < 40 &&
           std::abs(actual.blue() - expected.blue()) < 40;
}

// The debug lines written while it lives; only warnings are shown unless asked for.
class DebugLines {
public:
    // The lines are static, as a message handler is a plain function without an object, so those
    // of an earlier instance are cleared first. Only one instance may live at a time: a second
    // would save record() as the previous handler, and a warning would then call itself without
    // end.
    DebugLines()
    {
        s_lines.clear();
        s_previous = qInstallMessageHandler(&DebugLines::record);
    }
    ~DebugLines() { qInstallMessageHandler(s_previous); }
    [[nodiscard]] QStringList lines() const { return s_lines; }

private:
    static void record(QtMsgType type, const QMessageLogContext &context, const QString &text)
    {
        // The category goes in front, so a failed comparison shows which logger wrote the line.
        if (type == QtDebugMsg)
            s_lines.append(QLatin1String(context.category) + QStringLiteral(": ") + text);
        else
            s_previous(type, context, text);
    }
    static inline QtMessageHandler s_previous = nullptr;
    static inline QStringList s_lines;
};

} // namespace

class GStreamerMediaFrameworkTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_folder;
    // Written only in initTestCase and just read afterwards, which lets the threads of
    // callsOverlapAcrossThreads look up paths without a lock.
    QHash<QString, QString> m_paths;
    GStreamerMediaFramework m_framework;

    // A key not in the map gives the name of a file that is not created. The "missing" rows rely
    // on this, and a mistyped key looks like a missing file too.
    QString path(const QString &key) const
    {
        return m_paths.value(key, m_folder.filePath(QStringLiteral("missing.mp4")));
    }

private Q_SLOTS:
    // Runs once before the tests. A skip or a failure here keeps all of them from running, so they
    // can count on every file being there.
    void initTestCase()
    {
        if (!QFileInfo(ffmpeg).isExecutable())
            QSKIP("ffmpeg is not installed");
        QVERIFY(m_folder.isValid());
        for (const auto &[key, sample] : samples) {
            const QString made = test::generateSample(ffmpeg, sample, m_folder.path());
            QVERIFY2(!made.isEmpty(), key);
            m_paths.insert(QLatin1String(key), made);
        }
        for (const Clip &clip : clips) {
            const QString made = m_folder.filePath(QLatin1String(clip.fileName));
            // Overwrites without asking, and prints errors only, so the text shown for a failed
            // run is ffmpeg's reason.
            QStringList arguments = {"-y", "-v", "error"};
            for (const QString &argument : clip.arguments)
                arguments << (argument.startsWith('@') ? m_paths.value(argument.mid(1)) : argument);
            // The output path goes last, since ffmpeg applies the options before it to that
            // output.
            const test::ProgramResult result = test::runProgram(ffmpeg, arguments << made);
            QVERIFY2(result.finished && result.exitCode == 0, qPrintable(result.standardError));
            m_paths.insert(QLatin1String(clip.key), made);
        }

        // The text may stay in the file's buffer until this object is destroyed at the end of the
        // function, which is still before any test reads it.
        QFile text(m_folder.filePath(QStringLiteral("notes.mp4")));
        QVERIFY(text.open(QIODevice::WriteOnly));
        text.write("These are meeting notes, not a video.\n");
        m_paths.insert(QStringLiteral("textNamedMp4"), text.fileName());
        // Opening it for writing creates it; nothing is written, so it stays at zero bytes.
        QFile empty(m_folder.filePath(QStringLiteral("empty.mp4")));
        QVERIFY(empty.open(QIODevice::WriteOnly));
        m_paths.insert(QStringLiteral("empty"), empty.fileName());
        // Opening a FIFO without a writer blocks; the call must not.
        const QString fifo = m_folder.filePath(QStringLiteral("fifo.mp4"));
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        m_paths.insert(QStringLiteral("fifo"), fifo);
        // The clips' own folder: a path that exists but is no media file.
        m_paths.insert(QStringLiteral("directory"), m_folder.path());
    }

    void probeReadsTracks_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<double>("duration");
        QTest::addColumn<QStringList>("tracks");

        QTest::newRow("video with stereo audio")
            << "landscapeStereo" << 1.0 << QStringList{"video 320x240 @25", "audio"};
        QTest::newRow("fractional frame rate")
            << "lowFrameRate" << 1.0 << QStringList{"video 320x240 @12.5"};
        // Two 320×120 halves stacked give 320×240. The probe reports that, while frameAt shows the
        // same clip as 240×320.
        QTest::newRow("rotated clip keeps its stored size")
            << "phone" << 1.0 << QStringList{"video 320x240 @25"};
        // The audio stream is mapped before and after the video, so tracks grouped by type would
        // not match.
        QTest::newRow("tracks in stream order")
            << "audioFirst" << 1.0 << QStringList{"audio", "video 64x48 @10", "audio"};
        QTest::newRow("audio only") << "surround96k" << 1.0 << QStringList{"audio"};
        // The cover is a tag of the MP3, not a stream; the ID3 wrapper is no track either.
        QTest::newRow("audio with cover art") << "mp3WithCover" << 1.0 << QStringList{"audio"};
        // A lone picture has no duration and is no video.
        QTest::newRow("still image") << "still" << qQNaN() << QStringList{"other"};
    }

    void probeReadsTracks()
    {
        QFETCH(QString, key);
        QFETCH(double, duration);
        QFETCH(QStringList, tracks);

        const MediaAssetInfo info = m_framework.probe(path(key));

        QVERIFY(info.tracksLoaded);
        QCOMPARE(describe(info.tracks), tracks);
        // NaN in the row stands for "no duration". It equals nothing, itself included, so it has
        // to be asked for with isnan.
        if (std::isnan(duration)) {
            QCOMPARE(info.duration, std::nullopt);
        } else {
            QVERIFY(info.duration);
            // MP3 and AAC encoders pad the end by a frame.
            QVERIFY2(std::abs(*info.duration - duration) < 0.06,
                     qPrintable(QString::number(*info.duration)));
        }
    }

    void probeFailsWithoutMedia_data()
    {
        QTest::addColumn<QString>("key");

        QTest::newRow("text named .mp4") << "textNamedMp4";
        QTest::newRow("empty file") << "empty";
        QTest::newRow("missing file") << "missing";
        QTest::newRow("directory") << "directory";
        QTest::newRow("fifo") << "fifo";
        // GStreamer reads MP4 cover art as a tag; with nothing else there is no stream.
        QTest::newRow("cover art only") << "coverOnly";
    }

    void probeFailsWithoutMedia()
    {
        QFETCH(QString, key);

        // Has to be set up before the probe to catch its lines.
        const DebugLines debug;
        const MediaAssetInfo info = m_framework.probe(path(key));

        QVERIFY(!info.tracksLoaded);
        QVERIFY(info.tracks.isEmpty());
        QCOMPARE(info.duration, std::nullopt);
        // A file without media is an ordinary outcome and must leave no debug line. Warnings are
        // passed on, not collected, so they would not fail this.
        QCOMPARE(debug.lines(), QStringList());
    }

    void frameAtShowsTheFrame_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QSize>("maxSize");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QColor>("left");
        QTest::addColumn<QColor>("right");

        // Same 4:3 shape as the 320×240 clip, which therefore fills it exactly at three quarters
        // of its size.
        const QSize box(240, 180);
        QTest::newRow("scaled down to fit the box")
            << "redThenLime" << 0.0 << box << QSize(240, 180) << QColor(Qt::red) << QColor(Qt::red);
        // 1.5 s lies in the lime second. A seek that stopped at the keyframe at 0 would show red.
        QTest::newRow("exact frame after the only keyframe")
            << "redThenLime" << 1.5 << box << QSize(240, 180) << QColor(Qt::green)
            << QColor(Qt::green);
        // The width allows 100/320 of the size, and 240 × 100/320 gives 75 rows.
        QTest::newRow("narrow box bounds the width")
            << "redThenLime" << 0.0 << QSize(100, 300) << QSize(100, 75) << QColor(Qt::red)
            << QColor(Qt::red);
        // Turned, the clip is 240×320. The height limits it to 180/320, and 240 × 180/320 gives a
        // width of 135.
        QTest::newRow("phone clip upright")
            << "phone" << 0.0 << box << QSize(135, 180) << QColor(Qt::blue) << QColor(Qt::red);
        QTest::newRow("phone clip upright at its own size")
            << "phone" << 0.5 << QSize(400, 400) << QSize(240, 320) << QColor(Qt::blue)
            << QColor(Qt::red);
        QTest::newRow("small frame not enlarged") << "smallHalves" << 0.0 << box << QSize(160, 120)
                                                  << QColor(Qt::red) << QColor(Qt::blue);
        // Squared by the scaler before anything else: in its stored width, the display shape.
        QTest::newRow("wide pixels shown square")
            << "anamorphic" << 0.0 << box << QSize(160, 60) << QColor(Qt::red) << QColor(Qt::blue);
        QTest::newRow("half-second clip at its start")
            << "halfSecond" << 0.0 << box << QSize(160, 120) << QColor(Qt::yellow)
            << QColor(Qt::yellow);
    }

    void frameAtShowsTheFrame()
    {
        QFETCH(QString, key);
        QFETCH(double, seconds);
        QFETCH(QSize, maxSize);
        QFETCH(QSize, size);
        QFETCH(QColor, left);
        QFETCH(QColor, right);

        const std::optional<Picture> picture = m_framework.frameAt(path(key), seconds, maxSize);

        QVERIFY(picture);
        const QImage frame = imageOf(*picture);
        QCOMPARE(frame.size(), size);
        // The pixels at a quarter and three quarters of the middle row, x = 60 and 180 in a
        // 240-wide frame, lie far from the seam between the halves, where scaling mixes the
        // colours.
        const int row = frame.height() / 2;
        const QColor leftSeen = frame.pixelColor(frame.width() / 4, row);
        const QColor rightSeen = frame.pixelColor(frame.width() * 3 / 4, row);
        QVERIFY2(isNear(leftSeen, left), qPrintable(leftSeen.name()));
        QVERIFY2(isNear(rightSeen, right), qPrintable(rightSeen.name()));
    }

    void frameAtGivesNothing_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<double>("seconds");

        QTest::newRow("past the end") << "halfSecond" << 1.0;
        // In nanoseconds, GStreamer's unit of time, this is 1e39, far more than 64 bits hold.
        QTest::newRow("far past the end") << "redThenLime" << 1e30;
        // NaN makes every ordered comparison false, so a plain range check can let it through.
        QTest::newRow("not a number") << "redThenLime" << qQNaN();
        QTest::newRow("audio only") << "surround96k" << 0.0;
        QTest::newRow("audio with cover art") << "mp3WithCover" << 0.0;
        QTest::newRow("text named .mp4") << "textNamedMp4" << 0.0;
        QTest::newRow("empty file") << "empty" << 0.0;
        QTest::newRow("missing file") << "missing" << 0.0;
        QTest::newRow("fifo") << "fifo" << 0.0;
    }

    void frameAtGivesNothing()
    {
        QFETCH(QString, key);
        QFETCH(double, seconds);

        QElapsedTimer timer;
        timer.start();
        QCOMPARE(m_framework.frameAt(path(key), seconds, QSize(240, 180)), std::nullopt);
        // Found out, not given up on after the 20 s budget.
        QVERIFY2(timer.elapsed() < 10'000, qPrintable(QString::number(timer.elapsed())));
    }

    // Thumbnails are made on the thread pool, several at a time.
    void callsOverlapAcrossThreads()
    {
        struct Outcome {
            std::optional<Picture> frame;
            MediaAssetInfo info;
        };
        // A future from std::async waits for its thread when destroyed, so a check that fails
        // below and returns early still leaves no thread using this object.
        std::vector<std::future<Outcome>> running;
        for (int i = 0; i < 8; ++i) {
            const QString key = i % 2 ? QStringLiteral("redThenLime") : QStringLiteral("phone");
            // Without launch::async a task may be put off until get(), and the calls would run one
            // after another. The key is copied, as the loop's variable is gone before the thread
            // ends.
            running.push_back(std::async(std::launch::async, [this, key] {
                return Outcome{m_framework.frameAt(path(key), 1.5, QSize(240, 180)),
                               m_framework.probe(path(key))};
            }));
        }
        // The checks are made here because QVERIFY leaves with a bare return, which a lambda
        // returning an Outcome cannot do.
        for (size_t i = 0; i < running.size(); ++i) {
            const Outcome outcome = running[i].get();
            QVERIFY(outcome.info.tracksLoaded);
            // Odd tasks took the red and lime clip, as in the loop above; at 1.5 s the centre of
            // its 240×180 frame is lime.
            if (i % 2) {
                QVERIFY(outcome.frame);
                QVERIFY(isNear(imageOf(*outcome.frame).pixelColor(120, 90), Qt::green));
            } else {
                // The phone clip is a second long.
                QCOMPARE(outcome.frame, std::nullopt);
            }
        }
    }
};

PELKO_REGISTER_TEST(GStreamerMediaFrameworkTest)
#include "tst_gstreamermediaframework.moc"
