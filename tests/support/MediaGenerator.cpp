/*
 * Makes media files for tests by running ffmpeg on synthetic sources, and reads files back through
 * ffprobe. A recipe pairs a file name with ffmpeg arguments and, where needed, a function that
 * first writes side files; generateSample() runs it inside the target folder. Both tools go
 * through runProgram(), which bounds the wait and gathers exit state and output. Two further files
 * are written without ffmpeg: a silent WAV and a mostly empty transport stream. The last function
 * turns a folder of media files into test rows.
 */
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

// The arguments hold inputs first and output options after them, as ffmpeg requires;
// generateSample() adds the output path at the end.
struct SampleRecipe {
    const char *fileName;
    QStringList arguments;
    // Writes the side files the arguments read into the folder; false when it cannot.
    bool (*prepare)(const QString &folder) = nullptr;
};

QStringList lavfi(const QString &source)
{
    // Makes one ffmpeg input out of a filter description, so no source file is needed. Several
    // calls joined with + give inputs numbered 0, 1 and so on.
    return {"-f", "lavfi", "-i", source};
}

// Counts a short write as a failure. The folder must exist already.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(bytes) == bytes.size();
}

// A PGS (Blu-ray) subtitle stream of one 8×2 picture shown at 0 s and cleared at 0.2 s:
// FFmpeg makes no picture subtitles from nothing. Each display set is a presentation
// composition, a window, for the shown one a palette and the picture, and an end segment.
QByteArray pgsSubtitle()
{
    // Writes a number with its highest byte first: be(320, 2) gives the bytes 0x01 0x40.
    const auto be = [](quint64 value, int bytes) {
        QByteArray out;
        for (int i = bytes - 1; i >= 0; --i)
            out += char((value >> (8 * i)) & 0xff);
        return out;
    };
    // Every segment has the same frame: the letters PG, the presentation time, a zero decoding
    // time, the type, the payload's length in two bytes, then the payload.
    const auto segment = [&](quint32 pts, char type, const QByteArray &payload) {
        return "PG" + be(pts, 4) + be(0, 4) + type + be(quint64(payload.size()), 2) + payload;
    };
    const auto displaySet = [&](quint32 pts, bool shown) {
        // The last byte counts the picture references that follow. The clearing set says 0 and
        // adds none, which takes the picture off the screen.
        QByteArray composition = be(320, 2) + be(180, 2) + char(0x10) + be(shown ? 0 : 1, 2) +
                                 char(shown ? 0x80 : 0) + char(0) + char(0) + char(shown ? 1 : 0);
        if (shown)
            composition += be(0, 2) + char(0) + char(0) + be(10, 2) + be(10, 2);
        const QByteArray window =
            char(1) + QByteArray(1, 0) + be(10, 2) + be(10, 2) + be(8, 2) + be(2, 2);
        QByteArray set = segment(pts, 0x16, composition) + segment(pts, 0x17, window);
        if (shown) {
            const QByteArray palette = QByteArray(2, 0) + QByteArray::fromHex("01eb8080ff");
            // Each line: eight pixels of colour 1, then the end of the line.
            const QByteArray line = QByteArray::fromHex("0088010000");
            const QByteArray picture = line + line;
            // The length counts the four bytes of width and height as well as the picture: two
            // lines of 5 bytes make 10, so 14 is written.
            const QByteArray object = be(0, 2) + char(0) + char(0xc0) +
                                      be(quint64(picture.size() + 4), 3) + be(8, 2) + be(2, 2) +
                                      picture;
            set += segment(pts, 0x14, palette) + segment(pts, 0x15, object);
        }
        // The end segment has an empty payload and closes the clearing set too.
        return set + segment(pts, char(0x80), {});
    };
    // Times count in ticks of 90 kHz, so 90000 / 5 = 18000 ticks is 0.2 s.
    return displaySet(0, true) + displaySet(90000 / 5, false);
}

bool writeMultiTrackSideFiles(const QString &folder)
{
    const QDir dir(folder);
    // The names must match those in the multiTrack recipe, which reads them relative to the same
    // folder. The font's bytes can be anything, since ffmpeg attaches the file without parsing it.
    return writeFile(dir.filePath("captions.srt"), "1\n00:00:00,000 --> 00:00:00,500\nHello\n") &&
           writeFile(dir.filePath("signs.sup"), pgsSubtitle()) &&
           writeFile(dir.filePath("font.ttf"), "not really a font");
}

// testsrc2 in BT.709 brought to linear light, 1.0 as 100 nits, then written with `transfer`.
QStringList highDynamicRange(const QString &transfer)
{
    // The order of the filters matters. setparams only labels the frames, so that zscale knows
    // what it converts from; the step through linear light uses floating point to keep values that
    // integers would round or clip. `transfer` is used twice, once to convert the pixels and once
    // to tag the stream, and the two must agree. At 10 frames a second for 0.4 s the clip has 4
    // frames.
    return lavfi("testsrc2=size=160x90:rate=10:duration=0.4") +
           QStringList{"-vf",
                       "format=yuv420p,setparams=color_primaries=bt709:color_trc=bt709:"
                       "colorspace=bt709:range=tv,zscale=t=linear:npl=100,format=gbrpf32le,"
                       "zscale=p=bt2020:t=" +
                           transfer + ":m=bt2020nc:r=tv:npl=100,format=yuv420p10le",
                       "-c:v",
                       "libx265",
                       "-preset",
                       "ultrafast",
                       "-x265-params",
                       "log-level=error",
                       "-color_primaries",
                       "bt2020",
                       "-color_trc",
                       transfer,
                       "-colorspace",
                       "bt2020nc"};
}

// Shared output options that favour encoding speed over size. They go after the last input, or
// ffmpeg would apply them to the next one.
const QStringList quickH264 = {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"};

// The switch has no default, so a compiler that warns about unhandled enum values can point out a
// sample without a recipe.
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
        // Both sides are odd, which 4:2:0 chroma in libx264 would refuse; yuv444p stores colour
        // for each pixel and ffv1 accepts it. With no sound input the file has no audio track.
        return {"silent-odd-size.mkv", lavfi("testsrc2=size=319x239:rate=25:duration=1") +
                                           QStringList{"-c:v", "ffv1", "-pix_fmt", "yuv444p"}};
    case SampleMedia::webmOpus:
        // The realtime deadline makes the slow VP9 encoder finish quickly.
        return {"vp9-opus.webm", lavfi("testsrc2=size=320x240:rate=25:duration=1") +
                                     lavfi("sine=frequency=440:sample_rate=48000:duration=1") +
                                     QStringList{"-c:v", "libvpx-vp9", "-deadline", "realtime",
                                                 "-c:a", "libopus", "-ac", "2"}};
    case SampleMedia::lowFrameRate:
        return {"low-frame-rate.mp4",
                lavfi("testsrc2=size=320x240:rate=12.5:duration=1") + quickH264};
    case SampleMedia::wideAboveBound:
        // Both sides are even, as yuv420p with libx264 needs. 0.2 s at 25 frames a second gives 5
        // frames, enough for a test of size.
        return {"wide-above-bound.mp4",
                lavfi("testsrc2=size=866x490:rate=25:duration=0.2") + quickH264};
    case SampleMedia::tallAboveBound:
        return {"tall-above-bound.mp4",
                lavfi("testsrc2=size=490x866:rate=25:duration=0.2") + quickH264};
    case SampleMedia::surround96k:
        // The sine has one channel, and the pan filter copies it into all six of the 5.1 layout.
        return {"surround-96k.flac",
                lavfi("sine=frequency=440:sample_rate=96000:duration=1") +
                    QStringList{"-af", "pan=5.1(side)|c0=c0|c1=c0|c2=c0|c3=c0|c4=c0|c5=c0", "-c:a",
                                "flac"}};
    case SampleMedia::mp3WithCover:
        // The second input is a single picture. The attached_pic disposition stores it as the
        // cover instead of as a video track, and both streams are mapped by hand.
        return {"with-cover.mp3", lavfi("sine=frequency=440:sample_rate=44100:duration=1") +
                                      lavfi("testsrc2=size=64x64:rate=1:duration=1") +
                                      QStringList{"-map", "0:a", "-map", "1:v", "-frames:v", "1",
                                                  "-c:a", "libmp3lame", "-ac", "2", "-c:v", "png",
                                                  "-disposition:v:0", "attached_pic"}};
    case SampleMedia::multiTrack:
        // Inputs count from 0 in the order given: the picture, two tones, the captions, then the
        // signs; `-attach` adds a stream but is not an input. The maps are needed because ffmpeg
        // otherwise picks at most one stream of each kind. Metadata indexes count within a kind,
        // so s:a:1 is the second sound track, "Mic". The tones differ in pitch, level and sample
        // rate, which lets a test tell them apart. The picture subtitles are copied as they are,
        // and the attachment needs its MIME type for Matroska.
        return {"multi-track.mkv",
                lavfi("testsrc2=size=160x90:rate=10:duration=1") +
                    lavfi("sine=frequency=440:sample_rate=44100:duration=1,volume=-15dB") +
                    lavfi("sine=frequency=660:sample_rate=48000:duration=1,volume=-25dB") +
                    QStringList{"-i",
                                "captions.srt",
                                "-i",
                                "signs.sup",
                                "-attach",
                                "font.ttf",
                                "-map",
                                "0:v",
                                "-map",
                                "1:a",
                                "-map",
                                "2:a",
                                "-map",
                                "3:s",
                                "-map",
                                "4:s",
                                "-c:v",
                                "libx264",
                                "-preset",
                                "ultrafast",
                                "-pix_fmt",
                                "yuv420p",
                                "-c:a:0",
                                "aac",
                                "-c:a:1",
                                "libopus",
                                "-c:s:0",
                                "srt",
                                "-c:s:1",
                                "copy",
                                "-metadata:s:a:0",
                                "title=Game",
                                "-metadata:s:a:0",
                                "language=eng",
                                "-metadata:s:a:1",
                                "title=Mic",
                                "-metadata:s:a:1",
                                "language=fin",
                                "-metadata:s:s:0",
                                "title=Captions",
                                "-metadata:s:s:0",
                                "language=eng",
                                "-metadata:s:s:1",
                                "title=Signs",
                                "-metadata:s:s:1",
                                "language=deu",
                                "-metadata:s:t:0",
                                "mimetype=application/x-truetype-font"},
                writeMultiTrackSideFiles};
    case SampleMedia::highDynamicRangePq:
        return {"pq.mkv", highDynamicRange("smpte2084")};
    case SampleMedia::highDynamicRangeHlg:
        return {"hlg.mkv", highDynamicRange("arib-std-b67")};
    case SampleMedia::steppedTone:
        // The level drops from 0.05 to 0.02 after 2 s, about 8 dB. Without eval=frame the volume
        // would be worked out once and stay constant, and the inner quotes keep the commas from
        // being read as filter separators.
        return {"stepped-tone.wav", lavfi("sine=frequency=440:sample_rate=48000:duration=4,"
                                          "volume='if(lt(t,2),0.05,0.02)':eval=frame") +
                                        QStringList{"-c:a", "pcm_s16le"}};
    }
    return {};
}

} // namespace

// Runs a program to its end and blocks meanwhile. An empty working folder means the caller's own.
ProgramResult runProgram(const QString &program, const QStringList &arguments,
                         const QString &workingFolder)
{
    QProcess process;
    process.setWorkingDirectory(workingFolder);
    process.start(program, arguments);
    ProgramResult result;
    // Covers both a program that cannot start and one still running after two minutes. The second
    // wait collects the killed process before QProcess is destroyed, and the caller gets a result
    // with no output filled in.
    if (!process.waitForStarted() || !process.waitForFinished(120'000)) {
        process.kill();
        process.waitForFinished();
        return result;
    }
    // A crash counts as not finished. Callers check this before the exit code, which means nothing
    // after a crash.
    result.finished = process.exitStatus() == QProcess::NormalExit;
    result.exitCode = process.exitCode();
    result.standardOutput = process.readAllStandardOutput();
    result.standardError = QString::fromUtf8(process.readAllStandardError());
    return result;
}

// Returns the new file's path, or an empty string after a warning. `folder` must exist and should
// be absolute: ffmpeg runs inside it, so a relative path would be resolved a second time from
// there.
QString generateSample(const QString &ffmpeg, SampleMedia sample, const QString &folder)
{
    const SampleRecipe made = recipe(sample);
    const QString path = QDir(folder).filePath(QLatin1String(made.fileName));
    // Side files must be in place before ffmpeg starts, because the arguments name them as inputs.
    if (made.prepare && !made.prepare(folder)) {
        qWarning().noquote() << "could not write the side files of" << made.fileName;
        return {};
    }
    // Side files are named relative to the folder.
    const ProgramResult result = runProgram(ffmpeg,
                                            QStringList{"-y", "-hide_banner", "-v", "error"} +
                                                made.arguments + QStringList{path},
                                            folder);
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
    // Multiplying before dividing keeps parts of a second: 250 ms gives 2000 samples and 4000
    // bytes. The product is 32 bits wide, so lengths must stay below about 536 seconds.
    const quint32 dataSize =
        static_cast<quint32>(milliseconds) * sampleRate / 1000 * bytesPerSample;
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("cannot write %s", qPrintable(path));
    QDataStream out(&file);
    // WAV numbers are little-endian, while QDataStream writes big-endian by default.
    out.setByteOrder(QDataStream::LittleEndian);
    // Raw writes are used for the tags because the stream operator would put a length before them.
    out.writeRawData("RIFF", 4);
    // The size leaves out the first 8 bytes: 4 for "WAVE", 24 for the format chunk and 8 for the
    // data chunk's header make 36, plus the samples.
    out << quint32(36 + dataSize);
    out.writeRawData("WAVEfmt ", 8);
    // The integer types set how many bytes each field takes, so they must not change. The fields
    // are the chunk size, PCM, one channel, the sample rate, 16000 bytes a second, 2 bytes a frame
    // and 16 bits a sample.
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
    // The fixture is opened first, so when it is missing the target is neither created nor
    // emptied.
    if (!head.open(QIODevice::ReadOnly) || !file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    const QByteArray bytes = head.readAll();
    // Growing the file by its size alone leaves a hole: nothing is written past the head.
    return !bytes.isEmpty() && file.write(bytes) == bytes.size() &&
           file.resize(sparseTransportStreamSize);
}

// `sections` adds further ffprobe options before the path. A failed run gives an empty object, the
// same as output that is not a JSON object.
QJsonObject probeMedia(const QString &ffprobe, const QString &path, const QStringList &sections)
{
    const ProgramResult result =
        runProgram(ffprobe, QStringList{"-v", "quiet", "-print_format", "json", "-show_format",
                                        "-show_streams"} +
                                sections + QStringList{path});
    if (!result.finished || result.exitCode != 0)
        return {};
    return QJsonDocument::fromJson(result.standardOutput).object();
}

// Call it from a test's data function. An empty `take` accepts every file.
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
        // The .complete marker is not media, so it gets no row.
        if (!path.endsWith(QLatin1String("/.complete")))
            files.append(path);
    }
    // The iterator promises no order; sorting keeps the rows the same from run to run.
    files.sort();
    for (const QString &path : std::as_const(files)) {
        // The row is named by the last two parts of the path, so .../media/mp4/a.mp4 becomes
        // "mp4/a.mp4".
        if (!take || take(path))
            QTest::newRow(qPrintable(path.section(u'/', -2))) << path;
    }
    // The row with an empty path lets the test body run and notice that there are no files, so a
    // test using these rows must handle an empty path. It depends on the files found, not on those
    // `take` accepted.
    if (files.isEmpty())
        QTest::newRow("no corpus") << QString();
}

} // namespace pelko::test
