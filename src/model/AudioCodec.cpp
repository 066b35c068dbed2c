/*
 * Keeps the texts and file extension of each audio codec in one constant table and hands them out
 * as QStrings. The public functions all go through info(), which indexes the table by the
 * enumerator's position, so no search is made and row order alone ties a text to its codec.
 */
#include "AudioCodec.h"

namespace pelko {

namespace {

struct AudioCodecInfo {
    const char *label;
    const char *shortBadge;
    const char *fileExtension;
    const char *approxSizePerMinute;
    const char *tagline;
};

// Rows must follow the declaration order of AudioCodec: two swapped rows still compile and
// mislabel both codecs. The size comes from caseCount, so a surplus row fails to compile, while a
// forgotten one leaves null pointers in the last entry.
constexpr std::array<AudioCodecInfo, caseCount<AudioCodec>()> audioCodecTable = {{
    {"MP3", "MP3", "mp3", "about 2.4 MB per minute", "Smaller files. Plays on almost anything."},
    {"AAC (M4A)", "AAC", "m4a", "about 1.9 MB per minute",
     "Apple's everyday format. Great quality, small size."},
    {"Apple Lossless (ALAC)", "ALAC", "m4a", "about 6 MB per minute",
     "Exact copy of the original, made for Apple Music."},
    {"FLAC", "FLAC", "flac", "about 6 MB per minute",
     "Exact lossless copy of the original, for any player."},
    {"WAV", "WAV", "wav", "about 10 MB per minute", "Uncompressed PCM audio. Largest files."},
    {"Opus", "OPUS", "opus", "about 1.2 MB per minute",
     "Smallest high-clarity files. Built for streaming & voice."},
    {"AIFF", "AIFF", "aiff", "about 10 MB per minute",
     "Uncompressed PCM. Apple's classic studio container."},
    {"WavPack", "WV", "wv", "about 6 MB per minute", "Lossless compressed alternative to FLAC."},
    {"Vorbis (OGG)", "OGG", "ogg", "about 2 MB per minute", "Open-source alternative to MP3."},
    {"WMA", "WMA", "wma", "about 2 MB per minute", "For legacy Windows software."},
}};

const AudioCodecInfo &info(AudioCodec codec)
{
    return caseEntry(audioCodecTable, codec);
}

} // namespace

QString label(AudioCodec codec)
{
    return QString::fromUtf8(info(codec).label);
}
QString shortBadge(AudioCodec codec)
{
    return QString::fromUtf8(info(codec).shortBadge);
}
QString tagline(AudioCodec codec)
{
    return QString::fromUtf8(info(codec).tagline);
}
QString approxSizePerMinute(AudioCodec codec)
{
    return QString::fromUtf8(info(codec).approxSizePerMinute);
}
// Not unique per codec: aac and alac both give "m4a".
QString fileExtension(AudioCodec codec)
{
    return QString::fromUtf8(info(codec).fileExtension);
}

} // namespace pelko
