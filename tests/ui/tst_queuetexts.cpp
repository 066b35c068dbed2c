/*
 * Checks the texts that the conversion queue and its summary show, by calling the text builders
 * with hand-made values and comparing the results with exact strings. Qt Test runs each function
 * ending in _data first to fill a table of rows, then calls the slot of the same name once per
 * row, where QFETCH reads the columns back by name. Small helpers build the files, jobs and
 * expected row states, so the tables state just what differs from a common base. Since the
 * expected strings are literal, a change of wording, rounding or tone name in the builders has to
 * be repeated here.
 */
#include "QueueTexts.h"
#include "SummaryTexts.h"
#include "TestRegistry.h"
#include "model/OutsideText.h"

#include <QTest>

using namespace pelko;
using QueueTexts::Chip;
using QueueTexts::RowStatus;
using Kind = ConversionJob::Status::Kind;

// QTest columns hold their values through QMetaType, so the types used in addColumn and QFETCH are
// declared to it. The macro specializes a Qt template, which is why these lines stand at global
// scope, before the first use of the types.
Q_DECLARE_METATYPE(QueueTexts::HeaderText)
Q_DECLARE_METATYPE(QList<QueueTexts::Chip>)
Q_DECLARE_METATYPE(QueueTexts::RowStatus)
Q_DECLARE_METATYPE(SummaryTexts::SavingsInfo)

namespace {

// The base video for the chip and row tests, whose numbers reappear as text: 83 seconds becomes
// "01:23" and 12.5 frames per second becomes "12.50 fps". Changing a value here means changing the
// expected chips too.
MediaMetadata videoMetadata()
{
    MediaMetadata metadata;
    metadata.didProbeStreams = true;
    metadata.duration = 83;
    metadata.hasVideo = true;
    metadata.hasAudio = true;
    metadata.videoCodec = QStringLiteral("h264");
    metadata.width = 1920;
    metadata.height = 1080;
    metadata.frameRate = 12.5;
    return metadata;
}

// The base audio file: 3725 seconds is 1 hour, 2 minutes and 5 seconds, expected as "1:02:05", and
// 44100 Hz is expected as "44.1 kHz".
MediaMetadata audioMetadata()
{
    MediaMetadata metadata;
    metadata.didProbeStreams = true;
    metadata.duration = 3725;
    metadata.hasAudio = true;
    metadata.audioCodec = QStringLiteral("flac");
    metadata.audioSampleRate = 44100;
    metadata.audioChannels = 2;
    return metadata;
}

// Passing std::nullopt as metadata stands for a file that hasn't been probed. The default size of
// 2'400'000 bytes is expected as "2.4 MB", so sizes count in powers of 1000, and it is also the
// input size behind the savings in the row status table.
MediaFile mediaFile(MediaKind kind, std::optional<MediaMetadata> metadata, qint64 size = 2'400'000)
{
    MediaFile file;
    file.url = kind == MediaKind::video ? QStringLiteral("/home/u/Clips/trip.mov")
                                        : QStringLiteral("/home/u/Music/song.flac");
    // fileName() just cuts the text after the last slash, so the paths need not exist on disk.
    file.relativePath = QFileInfo(file.url).fileName();
    file.kind = kind;
    file.fileSize = size;
    file.metadata = std::move(metadata);
    return file;
}

// The output path is fixed, and its last part, "trip 2.mp4", is what the "Saved:" rows expect. An
// absent speed or output size stays distinct from an empty or zero one, and the tables cover both
// an absent and a zero output size.
ConversionJob job(ConversionJob::Status status, double progress = 0,
                  std::optional<QString> speed = std::nullopt,
                  std::optional<qint64> outputSize = std::nullopt)
{
    ConversionJob made;
    made.outputURL = QStringLiteral("/home/u/Converted/trip 2.mp4");
    made.status = std::move(status);
    made.progress = progress;
    made.speedLabel = std::move(speed);
    made.outputFileSize = outputSize;
    return made;
}

// Sets the fields that the status kinds differ in and leaves progressKnown, speed, outputSize,
// saving and note at their defaults. Callers fill those in afterwards. The default tone and
// opacity are the ones a pending row is expected to have.
RowStatus expected(ConversionStatus::Case kind, const QString &text,
                   const QString &tone = "cardBorder", double opacity = 1)
{
    RowStatus status;
    status.kind = kind;
    status.text = text;
    status.outlineTone = tone;
    status.outlineOpacity = opacity;
    return status;
}

} // namespace

class QueueTextsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Names, paths and reasons from outside show as what they are.
    void outsideText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        QTest::newRow("plain name") << "Holiday clip (2).mov"
                                    << "Holiday clip (2).mov";
        // Markup comes back letter for letter, neither stripped nor escaped.
        QTest::newRow("markup stays text") << "<h1>big</h1>.wav"
                                           << "<h1>big</h1>.wav";
        // Each control character turns into its own space, with no merging: the "\r\n" before
        // ".wav" gives two spaces.
        QTest::newRow("line breaks become spaces") << "two\nlines\r\n.wav"
                                                   << "two lines  .wav";
        QTest::newRow("tab") << "a\tb.mp3"
                             << "a b.mp3";
        // Direction controls vanish without leaving a space, unlike line breaks and tabs. Left in,
        // this override would make the end of the name read backwards on screen.
        QTest::newRow("right-to-left override dropped")
            << QStringLiteral("rtl\u202Egpj.wav") << QStringLiteral("rtlgpj.wav");
        QTest::newRow("isolates and embeddings dropped")
            << QStringLiteral("\u2067a\u202Bb\u202C\u2069.flac") << QStringLiteral("ab.flac");
        // A name with right-to-left letters is wrapped in U+2068 and U+2069, which keeps it from
        // reordering the text around it. The row above shows that such marks are removed when they
        // come from outside, so the pair seen here is the one added by the function.
        QTest::newRow("right-to-left letters isolated")
            << QStringLiteral("\u05E9\u05D9\u05E8.mp3")
            << QStringLiteral("\u2068\u05E9\u05D9\u05E8.mp3\u2069");
        // This character lies above U+FFFF and takes two UTF-16 units in a QString, so a filter
        // that judges single units must not drop either half.
        QTest::newRow("emoji kept")
            << QStringLiteral("clip \U0001F3AC.mp4") << QStringLiteral("clip \U0001F3AC.mp4");
    }
    void outsideText()
    {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        QCOMPARE(shownOutsideText(text), shown);
    }

    void dropZone_data()
    {
        QTest::addColumn<ConversionMode>("mode");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("subtitle");
        QTest::addColumn<QStringList>("badges");
        QTest::addColumn<QString>("tone");
        // Converting to video is the one mode with the violet badge tone; both modes that produce
        // audio expect "accent".
        QTest::newRow("video to video")
            << ConversionMode::videoToVideo << "Drop videos or folders here"
            << "MP4, MOV, MKV, AVI, WebM, FLV, and more. Convert, resize, compress, or create "
               "GIFs."
            << QStringList{"MP4", "HEVC", "ProRes", "MKV", "WebM", "AV1", "GIF"} << "accentViolet";
        QTest::newRow("video to audio")
            << ConversionMode::videoToAudio << "Drop videos to extract audio"
            << "MP4, MOV, MKV, AVI, WebM, TS, and more. Extract crisp audio tracks without "
               "decoding frames."
            << QStringList{"MP4 → MP3", "MOV → AAC", "MKV → FLAC", "WAV", "Opus"} << "accent";
        QTest::newRow("audio to audio")
            << ConversionMode::audioToAudio << "Drop audio files or folders here"
            << "MP3, FLAC, WAV, AAC, ALAC, Opus, AIFF, OGG, and more. Mixed formats are fine."
            << QStringList{"MP3", "FLAC", "AAC", "ALAC", "WAV", "Opus", "AIFF"} << "accent";
    }
    void dropZone()
    {
        QFETCH(ConversionMode, mode);
        QFETCH(QString, title);
        QFETCH(QString, subtitle);
        QFETCH(QStringList, badges);
        QFETCH(QString, tone);
        QCOMPARE(QueueTexts::dropZoneTitle(mode), title);
        QCOMPARE(QueueTexts::dropZoneSubtitle(mode), subtitle);
        // Comparing the lists checks the order of the badges as well as their texts.
        QCOMPARE(QueueTexts::dropZoneBadges(mode), badges);
        QCOMPARE(QueueTexts::dropZoneBadgeTone(mode), tone);
    }

    void runningHeader_data()
    {
        QTest::addColumn<qsizetype>("finished");
        QTest::addColumn<qsizetype>("total");
        QTest::addColumn<double>("progress");
        QTest::addColumn<std::optional<double>>("remaining");
        QTest::addColumn<std::optional<QString>>("current");
        QTest::addColumn<QueueTexts::HeaderText>("header");
        // A row value must have exactly the type of its column, or QTest stops with an assertion.
        // These typed empties serve for that reason, where a bare std::nullopt would have a type
        // of its own; the qsizetype(...) casts are there for the same cause.
        const std::optional<double> noTime;
        const std::optional<QString> none;
        QTest::newRow("start, nothing known")
            << qsizetype(0) << qsizetype(12) << 0.0 << noTime << none
            << QueueTexts::HeaderText{"Converting 0 of 12 • 0%", "Processing…", ""};
        // The percentage comes from the progress value, not from the file counts: 3 of 12 would be
        // 25%, but 0.3125 gives 31%. The 130 seconds are expected as "about 2 min left", and the
        // bullet before the file name is part of currentFile.
        QTest::newRow("remaining time and a current file")
            << qsizetype(3) << qsizetype(12) << 0.3125 << std::optional(130.0)
            << std::optional<QString>("holiday.mkv")
            << QueueTexts::HeaderText{"Converting 3 of 12 • 31%", "about 2 min left",
                                      "• holiday.mkv"};
        QTest::newRow("current file, no remaining time")
            << qsizetype(1) << qsizetype(2) << 0.505 << noTime << std::optional<QString>("a.mp4")
            << QueueTexts::HeaderText{"Converting 1 of 2 • 51%", "Processing…", "• a.mp4"};
        // A few seconds are given exactly, without "about". With no current file the third text is
        // empty, so no stray bullet remains.
        QTest::newRow("remaining time, between files")
            << qsizetype(2) << qsizetype(3) << 0.665 << std::optional(4.0) << none
            << QueueTexts::HeaderText{"Converting 2 of 3 • 67%", "4s left", ""};
        // 0.125 has an exact binary form, so 12.5 is a true half. Rounding halves to the even
        // number would give 12 and fail here.
        QTest::newRow("half a percent rounds up")
            << qsizetype(0) << qsizetype(1) << 0.125 << noTime << none
            << QueueTexts::HeaderText{"Converting 0 of 1 • 13%", "Processing…", ""};
        // The builder has no special wording for the end: with all files finished it still says
        // "Converting", and without a remaining time still "Processing…".
        QTest::newRow("all ended")
            << qsizetype(5) << qsizetype(5) << 1.0 << noTime << none
            << QueueTexts::HeaderText{"Converting 5 of 5 • 100%", "Processing…", ""};
    }
    void runningHeader()
    {
        QFETCH(qsizetype, finished);
        QFETCH(qsizetype, total);
        QFETCH(double, progress);
        QFETCH(std::optional<double>, remaining);
        QFETCH(std::optional<QString>, current);
        QFETCH(QueueTexts::HeaderText, header);
        const QueueTexts::HeaderText shown =
            QueueTexts::runningHeader(finished, total, progress, remaining, current);
        QCOMPARE(shown.title, header.title);
        QCOMPARE(shown.subtitle, header.subtitle);
        QCOMPARE(shown.currentFile, header.currentFile);
    }

    void queuedHeader_data()
    {
        QTest::addColumn<qsizetype>("count");
        QTest::addColumn<ConversionMode>("mode");
        QTest::addColumn<QString>("size");
        QTest::addColumn<QString>("duration");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("subtitle");
        QTest::newRow("one video") << qsizetype(1) << ConversionMode::videoToVideo << "2.4 MB"
                                   << "1m 23s"
                                   << "1 video queued"
                                   << "2.4 MB • 1m 23s";
        // The noun follows the input of the mode, so extracting audio still counts "videos".
        QTest::newRow("videos to extract from")
            << qsizetype(7) << ConversionMode::videoToAudio << "1.21 GB"
            << "1h 2m"
            << "7 videos queued"
            << "1.21 GB • 1h 2m";
        QTest::newRow("one audio file") << qsizetype(1) << ConversionMode::audioToAudio << "4 MB"
                                        << "3m 1s"
                                        << "1 audio file queued"
                                        << "4 MB • 3m 1s";
        // An empty duration takes the separating bullet away with it.
        QTest::newRow("audio files, duration unknown")
            << qsizetype(2) << ConversionMode::audioToAudio << "820 KB"
            << ""
            << "2 audio files queued"
            << "820 KB";
        // Size and duration arrive as finished texts and are joined unchanged, so a placeholder
        // such as "Scanning…" passes through like a real duration.
        QTest::newRow("still scanning") << qsizetype(3) << ConversionMode::videoToVideo << "Zero KB"
                                        << "Scanning…"
                                        << "3 videos queued"
                                        << "Zero KB • Scanning…";
        // Zero takes the plural, and two empty totals give an empty subtitle rather than a lone
        // bullet.
        QTest::newRow("no totals") << qsizetype(0) << ConversionMode::videoToVideo << ""
                                   << ""
                                   << "0 videos queued"
                                   << "";
    }
    void queuedHeader()
    {
        QFETCH(qsizetype, count);
        QFETCH(ConversionMode, mode);
        QFETCH(QString, size);
        QFETCH(QString, duration);
        QFETCH(QString, title);
        QFETCH(QString, subtitle);
        const QueueTexts::HeaderText shown = QueueTexts::queuedHeader(count, mode, size, duration);
        QCOMPARE(shown.title, title);
        QCOMPARE(shown.subtitle, subtitle);
        // No file is being converted while the queue waits. QString comparison treats null and
        // empty as equal, so either one passes.
        QCOMPARE(shown.currentFile, QString());
    }

    void relativePath_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("relativePath");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("shown");
        // A relative path equal to the file name would show the same text twice, so the result is
        // empty.
        QTest::newRow("dropped alone") << "/a/b/clip.mp4"
                                       << "clip.mp4"
                                       << "clip.mp4"
                                       << "";
        QTest::newRow("inside a dropped folder") << "/a/Trips/2023/clip.mp4"
                                                 << "2023/clip.mp4"
                                                 << "clip.mp4"
                                                 << "2023/clip.mp4";
        // The name is taken from the url, and the comparison with the relative path is
        // case-sensitive. "clip.mp4" therefore differs from "Clip.mp4" and is shown.
        QTest::newRow("name differs only in case") << "/a/b/Clip.mp4"
                                                   << "clip.mp4"
                                                   << "Clip.mp4"
                                                   << "clip.mp4";
    }
    void relativePath()
    {
        QFETCH(QString, url);
        QFETCH(QString, relativePath);
        QFETCH(QString, name);
        QFETCH(QString, shown);
        MediaFile file;
        file.url = url;
        file.relativePath = relativePath;
        QCOMPARE(QueueTexts::fileName(file), name);
        QCOMPARE(QueueTexts::shownRelativePath(file), shown);
    }

    void chips_data()
    {
        QTest::addColumn<MediaFile>("file");
        QTest::addColumn<ConversionMode>("mode");
        QTest::addColumn<QList<Chip>>("chips");
        const QString secondary = QStringLiteral("secondaryLabel");
        // Order matters, as the test compares chips by position. The highlighted chip is the frame
        // size for video and the codec for audio.
        const QList<Chip> videoChips = {{"2.4 MB", secondary},
                                        {"01:23", secondary},
                                        {"1920×1080", "accentViolet"},
                                        {"h264", secondary},
                                        {"12.50 fps", secondary}};
        const QList<Chip> audioChips = {{"2.4 MB", secondary},
                                        {"1:02:05", secondary},
                                        {"flac", "accent"},
                                        {"44.1 kHz", secondary},
                                        {"Stereo", secondary}};
        MediaMetadata silent = videoMetadata();
        silent.hasAudio = false;
        // Streams are marked as probed, but duration, dimensions and codec stay unset. Each
        // missing value should drop its chip instead of showing a zero or an empty one.
        MediaMetadata sparse;
        sparse.didProbeStreams = true;
        sparse.hasVideo = true;
        sparse.hasAudio = false;

        QTest::newRow("not probed yet")
            << mediaFile(MediaKind::video, std::nullopt) << ConversionMode::videoToVideo
            << QList<Chip>{{"2.4 MB", secondary}};
        QTest::newRow("video") << mediaFile(MediaKind::video, videoMetadata())
                               << ConversionMode::videoToVideo << videoChips;
        QTest::newRow("audio") << mediaFile(MediaKind::audio, audioMetadata())
                               << ConversionMode::audioToAudio << audioChips;
        // The kind of the file picks the set of chips, not the mode of the queue.
        QTest::newRow("audio file shows audio chips in a video mode")
            << mediaFile(MediaKind::audio, audioMetadata()) << ConversionMode::videoToVideo
            << audioChips;
        // A missing audio track matters when audio is to be extracted, so the warning is added at
        // the end in this mode. The next row has the same file converted to video and expects no
        // warning.
        QTest::newRow("silent video, extracting")
            << mediaFile(MediaKind::video, silent) << ConversionMode::videoToAudio
            << videoChips + QList<Chip>{{"No audio track", "warning"}};
        QTest::newRow("silent video, converting video")
            << mediaFile(MediaKind::video, silent) << ConversionMode::videoToVideo << videoChips;
        MediaMetadata stopped;
        stopped.readFailure = QStringLiteral("could not be read safely");
        // The failure reason becomes a warning chip with its first letter raised to a capital; the
        // size is still shown, as it doesn't depend on reading the streams.
        QTest::newRow("reading stopped")
            << mediaFile(MediaKind::video, stopped) << ConversionMode::videoToVideo
            << QList<Chip>{{"2.4 MB", secondary}, {"Could not be read safely", "warning"}};
        QTest::newRow("only what is known")
            << mediaFile(MediaKind::video, sparse, 0) << ConversionMode::videoToAudio
            << QList<Chip>{{"Zero KB", secondary}, {"No audio track", "warning"}};
        using Kind = MediaStream::Kind;
        // Kind means MediaStream::Kind from here to the end of the function, hiding the alias at
        // the top of the file. The metadata is taken by value, so streams added for one row don't
        // reach another.
        const auto listing = [](MediaMetadata metadata, const QList<Kind> &kinds) {
            for (Kind kind : kinds)
                metadata.streams.append({kind, QStringLiteral("codec"), std::nullopt, {}});
            return metadata;
        };
        // A plain pair of one video and one audio stream adds nothing, so the usual file gets no
        // extra chip.
        QTest::newRow("one video and one audio stream")
            << mediaFile(MediaKind::video, listing(videoMetadata(), {Kind::video, Kind::audio}))
            << ConversionMode::videoToVideo << videoChips;
        // The extra chip counts audio and subtitle streams and leaves the video stream out: two
        // audio and one subtitle give "2 audio • 1 subtitle".
        QTest::newRow("a game recording")
            << mediaFile(MediaKind::video, listing(videoMetadata(), {Kind::video, Kind::audio,
                                                                     Kind::audio, Kind::subtitle}))
            << ConversionMode::videoToVideo
            << videoChips + QList<Chip>{{"2 audio \u2022 1 subtitle", secondary}};
        QTest::newRow("an audio file of two tracks")
            << mediaFile(MediaKind::audio, listing(audioMetadata(), {Kind::audio, Kind::audio}))
            << ConversionMode::audioToAudio << audioChips + QList<Chip>{{"2 audio", secondary}};
    }
    void chips()
    {
        QFETCH(MediaFile, file);
        QFETCH(ConversionMode, mode);
        QFETCH(QList<Chip>, chips);
        const QList<Chip> shown = QueueTexts::metadataChips(file, mode);
        // The shared part is compared before the sizes, so a failure names the first chip that
        // differs and not just a wrong count. The std::min bound keeps both indexes in range, and
        // the size check after the loop catches missing or extra chips.
        for (qsizetype i = 0; i < std::min(shown.size(), chips.size()); ++i) {
            QCOMPARE(shown[i].text, chips[i].text);
            QCOMPARE(shown[i].tone, chips[i].tone);
        }
        QCOMPARE(shown.size(), chips.size());
    }

    void rowStatus_data()
    {
        QTest::addColumn<MediaFile>("file");
        QTest::addColumn<std::optional<ConversionJob>>("job");
        QTest::addColumn<RowStatus>("status");
        const MediaFile video = mediaFile(MediaKind::video, videoMetadata());
        MediaMetadata noDuration = videoMetadata();
        // A duration of 0 leaves nothing to measure progress against, which the "Encoding…" row
        // below relies on.
        noDuration.duration = 0;

        QTest::newRow("no job") << video << std::optional<ConversionJob>() << RowStatus{};
        QTest::newRow("pending") << video << std::optional(job(ConversionJob::Status::pending()))
                                 << expected(ConversionStatus::Case::Pending, "Waiting in queue…");

        // 0.426 is 42.6 percent and rounds to "43%". A percentage needs a known duration, and
        // progressKnown tells that there is one.
        RowStatus running = expected(ConversionStatus::Case::Running, "43%", "accent", 0.45);
        running.progressKnown = true;
        running.speed = "2.5x";
        QTest::newRow("running, duration known")
            << video << std::optional(job(ConversionJob::Status::running(), 0.426, "2.5x"))
            << running;
        // Each row stores a copy, so this object can be changed and used again without touching
        // the row above. A progress of 0 with a known duration reads "0%", not "Encoding…".
        running.text = "0%";
        running.speed = "";
        QTest::newRow("running, nothing reported yet")
            << video << std::optional(job(ConversionJob::Status::running())) << running;

        // Without a duration the reported 0.4 is ignored and progressKnown keeps its default,
        // while the speed is still shown. A file that hasn't been probed is treated the same way
        // two rows on.
        RowStatus encoding = expected(ConversionStatus::Case::Running, "Encoding…", "accent", 0.45);
        encoding.speed = "1.1x";
        QTest::newRow("running, duration 0")
            << mediaFile(MediaKind::video, noDuration)
            << std::optional(job(ConversionJob::Status::running(), 0.4, "1.1x")) << encoding;
        encoding.speed = "";
        QTest::newRow("running, not probed")
            << mediaFile(MediaKind::video, std::nullopt)
            << std::optional(job(ConversionJob::Status::running(), 0.4)) << encoding;

        RowStatus saved =
            expected(ConversionStatus::Case::Done, "Saved: trip 2.mp4", "success", 0.32);
        saved.outputSize = "1 MB";
        // 2'400'000 bytes shrink to 1'000'000, a saving of 1'400'000 or 58.3 percent, shown as
        // "-58%".
        saved.saving = "-58%";
        QTest::newRow("done, smaller")
            << video
            << std::optional(job(ConversionJob::Status::done(), 1, std::nullopt, 1'000'000))
            << saved;
        saved.saving = "";
        saved.outputSize = "2.4 MB";
        QTest::newRow("done, same size")
            << video
            << std::optional(job(ConversionJob::Status::done(), 1, std::nullopt, 2'400'000))
            << saved;
        // The saving is 10'000 of 2'410'000 bytes, about 0.4 percent. It rounds to 0 and is left
        // blank rather than shown as "-0%".
        QTest::newRow("done, saving rounds to 0")
            << mediaFile(MediaKind::video, videoMetadata(), 2'410'000)
            << std::optional(job(ConversionJob::Status::done(), 1, std::nullopt, 2'400'000))
            << saved;
        // A larger output shows its size but no percentage, unlike the summary, which expects
        // "+10% size" for growth.
        saved.outputSize = "3.1 MB";
        QTest::newRow("done, larger")
            << video
            << std::optional(job(ConversionJob::Status::done(), 1, std::nullopt, 3'100'000))
            << saved;
        // An input size of 0 gives no base for a percentage, so the saving stays blank although
        // the output size is known.
        saved.outputSize = "1 MB";
        QTest::newRow("done, input size unknown")
            << mediaFile(MediaKind::video, videoMetadata(), 0)
            << std::optional(job(ConversionJob::Status::done(), 1, std::nullopt, 1'000'000))
            << saved;
        // An absent output size and one of 0 bytes look alike: both leave size and saving blank,
        // so an empty output is not praised as a saving of 100 percent.
        saved.outputSize = "";
        QTest::newRow("done, output size unknown")
            << video << std::optional(job(ConversionJob::Status::done(), 1)) << saved;
        QTest::newRow("done, empty output")
            << video << std::optional(job(ConversionJob::Status::done(), 1, std::nullopt, 0))
            << saved;

        ConversionJob leftOut = job(ConversionJob::Status::done(), 1, std::nullopt, 1'000'000);
        leftOut.note = QStringLiteral("1 image subtitle left out");
        // The rows above blanked these two fields, so they are set again before the note is added;
        // the note comes on top of size and saving and replaces neither.
        saved.outputSize = "1 MB";
        saved.saving = "-58%";
        saved.note = "1 image subtitle left out";
        QTest::newRow("done, a subtitle left out") << video << std::optional(leftOut) << saved;

        QTest::newRow("failed") << video
                                << std::optional(job(ConversionJob::Status::failed(
                                       "no video stream in the file")))
                                << expected(ConversionStatus::Case::Failed,
                                            "Failed: no video stream in the file", "danger", 0.38);
    }
    void rowStatus()
    {
        QFETCH(MediaFile, file);
        QFETCH(std::optional<ConversionJob>, job);
        QFETCH(RowStatus, status);
        // The builder takes a pointer, with null for a file that has no job. The fetched job hides
        // the helper function of the same name in this scope.
        const RowStatus shown = QueueTexts::rowStatus(file, job ? &*job : nullptr);
        QCOMPARE(shown.kind, status.kind);
        QCOMPARE(shown.text, status.text);
        QCOMPARE(shown.progressKnown, status.progressKnown);
        QCOMPARE(shown.speed, status.speed);
        QCOMPARE(shown.outputSize, status.outputSize);
        QCOMPARE(shown.saving, status.saving);
        QCOMPARE(shown.note, status.note);
        QCOMPARE(shown.outlineTone, status.outlineTone);
        // QCOMPARE compares doubles with a small relative tolerance, so these opacities need not
        // match to the last bit.
        QCOMPARE(shown.outlineOpacity, status.outlineOpacity);
    }

    void savingsInfo_data()
    {
        QTest::addColumn<qint64>("input");
        QTest::addColumn<qint64>("output");
        QTest::addColumn<SummaryTexts::SavingsInfo>("info");
        QTest::newRow("saved") << qint64(10'000'000) << qint64(3'800'000)
                               << SummaryTexts::SavingsInfo{"3.8 MB", "Saved 62%", true};
        // 6'000 of 1'000'000 bytes is 0.6 percent, which rounds up to 1 and still counts as saved.
        QTest::newRow("saved just over half a percent")
            << qint64(1'000'000) << qint64(994'000)
            << SummaryTexts::SavingsInfo{"994 KB", "Saved 1%", true};
        // 23 of 40 million bytes is exactly 57.5 percent; cutting off the fraction would give 57.
        QTest::newRow("a half rounds up") << qint64(40'000'000) << qint64(17'000'000)
                                          << SummaryTexts::SavingsInfo{"17 MB", "Saved 58%", true};
        // 0.4 percent rounds to 0, so the label says "Same size" instead of "Saved 0%". isSmaller
        // is true here as well as for equal sizes, so it really means that the output did not grow
        // noticeably.
        QTest::newRow("same size after rounding")
            << qint64(1'000'000) << qint64(996'000)
            << SummaryTexts::SavingsInfo{"996 KB", "Same size", true};
        QTest::newRow("exactly the same") << qint64(5'000) << qint64(5'000)
                                          << SummaryTexts::SavingsInfo{"5 KB", "Same size", true};
        QTest::newRow("larger") << qint64(2'000'000) << qint64(2'200'000)
                                << SummaryTexts::SavingsInfo{"2.2 MB", "+10% size", false};
        // With either size at 0 there is no label at all, and isSmaller stays true. Code that
        // reads the flag can't take it as proof of a saving; it has to look at the label too.
        QTest::newRow("no input bytes") << qint64(0) << qint64(1'500'000)
                                        << SummaryTexts::SavingsInfo{"1.5 MB", std::nullopt, true};
        QTest::newRow("no output bytes")
            << qint64(1'500'000) << qint64(0)
            << SummaryTexts::SavingsInfo{"Zero KB", std::nullopt, true};
    }
    void savingsInfo()
    {
        QFETCH(qint64, input);
        QFETCH(qint64, output);
        QFETCH(SummaryTexts::SavingsInfo, info);
        const SummaryTexts::SavingsInfo shown = SummaryTexts::savingsInfo(input, output);
        QCOMPARE(shown.outputSize, info.outputSize);
        // deltaLabel is optional, so a missing label and an empty string count as different here.
        QCOMPARE(shown.deltaLabel, info.deltaLabel);
        QCOMPARE(shown.isSmaller, info.isSmaller);
    }

    void summaryTitle_data()
    {
        QTest::addColumn<qsizetype>("completed");
        QTest::addColumn<qsizetype>("total");
        QTest::addColumn<QString>("title");
        QTest::addColumn<qsizetype>("failed");
        QTest::addColumn<QString>("badge");
        // The noun follows the total and not the number converted: "0 of 1 file" but "1 of 3
        // files". The failed count is passed on its own, and a count of 0 still gives a text, "0
        // failed".
        QTest::newRow("one of one") << qsizetype(1) << qsizetype(1) << "1 of 1 file converted"
                                    << qsizetype(0) << "0 failed";
        QTest::newRow("none of one") << qsizetype(0) << qsizetype(1) << "0 of 1 file converted"
                                     << qsizetype(1) << "1 failed";
        QTest::newRow("one of several") << qsizetype(1) << qsizetype(3) << "1 of 3 files converted"
                                        << qsizetype(2) << "2 failed";
        QTest::newRow("all of several") << qsizetype(12) << qsizetype(12)
                                        << "12 of 12 files converted" << qsizetype(0) << "0 failed";
    }
    void summaryTitle()
    {
        QFETCH(qsizetype, completed);
        QFETCH(qsizetype, total);
        QFETCH(QString, title);
        QFETCH(qsizetype, failed);
        QFETCH(QString, badge);
        QCOMPARE(SummaryTexts::title(completed, total), title);
        QCOMPARE(SummaryTexts::failedBadge(failed), badge);
    }
};

// The Q_OBJECT class is defined in this .cpp, so the moc output is included below, after the full
// class. Without it the meta-object that Qt Test uses to find the slots would be undefined.
PELKO_REGISTER_TEST(QueueTextsTest)
#include "tst_queuetexts.moc"
