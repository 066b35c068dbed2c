#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <functional>

namespace pelko::test {

// Small inputs made at test time from ffmpeg's lavfi sources, about a second each.
enum class SampleMedia {
    landscapeStereo, // 320×240, 25 fps, H.264 with stereo AAC at 48 kHz, mp4
    portraitMono,    // 180×320, 25 fps, H.264 with mono AAC at 44.1 kHz, mp4
    silentOddSize,   // 319×239 4:4:4 FFV1 without audio, mkv: odd sides, a codec mp4 cannot carry
    webmOpus,        // 320×240 VP9 with stereo Opus, webm
    lowFrameRate,    // 320×240 at 12.5 fps, H.264 without audio, mp4
    wideAboveBound,  // 866×490, five frames: the shorter side exceeds the smallest bound
    tallAboveBound,  // 490×866, five frames
    surround96k,     // 5.1(side) FLAC at 96 kHz, the layout AC-3 and DTS tracks decode to
    mp3WithCover,    // stereo MP3 at 44.1 kHz with a PNG cover as attached picture
    // 160×90 H.264, mkv, with AAC "Game" (eng) at 44.1 kHz, a tone at -33 dBFS, and Opus
    // "Mic" (fin) 10 dB quieter; SubRip "Captions" (eng) and PGS "Signs" (deu); a font
    // attachment "font.ttf"
    multiTrack,
    // 160×90 10-bit HEVC in BT.2020, mkv, of the pattern testsrc2 draws at 10 fps, its white
    // at 100 nits: with the PQ (SMPTE 2084) and the HLG (ARIB STD-B67) transfer
    highDynamicRangePq,
    highDynamicRangeHlg,
    // 4 s of a 440 Hz tone, mono 48 kHz WAV, 2 s at -44 dBFS then 2 s 8 dB lower
    steppedTone,
};

struct ProgramResult {
    bool finished = false;
    int exitCode = -1;
    QByteArray standardOutput;
    QString standardError;
};

// Runs a program to its end (two minutes at most), in `workingFolder` where one is given; a
// program that cannot start or does not finish gives finished == false.
ProgramResult runProgram(const QString &program, const QStringList &arguments,
                         const QString &workingFolder = {});

// Writes the sample into `folder` and returns its path; on failure the ffmpeg error
// is logged and the path is empty.
QString generateSample(const QString &ffmpeg, SampleMedia sample, const QString &folder);

// Writes a silent 16-bit mono WAV of `milliseconds` at 8 kHz, made without ffmpeg.
void writeSilentWav(const QString &path, int milliseconds = 100);

// The apparent size of the file writeSparseTransportStream makes, 3 GiB.
constexpr qint64 sparseTransportStreamSize = qint64(3) << 30;

// Writes to `path` (named `.ts` by the caller) the raw H.264 of the fixture
// `sparse-head.h264` followed by a hole up to `sparseTransportStreamSize`: a few KB on disk,
// yet a parser looking for the next start code reads 3 GiB of zeros. False when it cannot
// be written.
bool writeSparseTransportStream(const QString &path);

// `ffprobe -show_format -show_streams` and the `sections` asked for besides as JSON; an empty
// object when probing fails.
QJsonObject probeMedia(const QString &ffprobe, const QString &path,
                       const QStringList &sections = {});

// A "path" column with a row for each file of the real-media corpus that bench/corpus.sh
// gathers ($PELKO_CORPUS, else the user's cache folder) which `take` accepts; where the
// corpus is absent, one row with an empty path, for the test to skip.
void addCorpusRows(const std::function<bool(const QString &path)> &take = {});

} // namespace pelko::test
