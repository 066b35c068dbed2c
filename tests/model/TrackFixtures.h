/*
 * Builds the probed sources and conversion settings that the model tests hand to the argument
 * builders. A list of streams goes through probedVideo, which wraps it in fixed H.264 and AAC
 * figures, and multiTrackClip fills such a list by way of stream. The results are plain values, so
 * a test can change single fields after the call.
 */
#pragma once

#include "model/ConversionSettings.h"

namespace pelko::test {

inline MediaStream stream(MediaStream::Kind kind, const char *codec,
                          QList<std::pair<QString, QString>> names = {},
                          std::optional<int> sampleRate = std::nullopt)
{
    // The sample rate goes before the names here although the parameters take it last, which lets
    // subtitles and fonts leave it out.
    return {kind, QString::fromLatin1(codec), sampleRate, std::move(names)};
}

// A probed H.264 clip with one AAC track, as the probe reports it with its stream list.
inline MediaMetadata probedVideo(QList<MediaStream> streams)
{
    MediaMetadata metadata;
    metadata.didProbeStreams = true;
    metadata.duration = 12;
    metadata.hasVideo = true;
    metadata.videoCodec = QStringLiteral("H264");
    metadata.width = 1920;
    metadata.height = 1080;
    metadata.frameRate = 25;
    metadata.hasAudio = true;
    metadata.audioCodec = QStringLiteral("AAC");
    metadata.audioChannels = 2;
    metadata.audioSampleRate = 44100;
    // The audio figures above stay set whatever this list holds, so a clip without sound must also
    // clear hasAudio.
    metadata.streams = std::move(streams);
    return metadata;
}

// A game recording: AAC "Game" and Opus "Mic", SubRip and PGS subtitles, a font.
inline MediaMetadata multiTrackClip()
{
    using Kind = MediaStream::Kind;
    return probedVideo({
        stream(Kind::video, "h264"),
        stream(Kind::audio, "aac", {{"language", "eng"}, {"title", "Game"}}, 44100),
        stream(Kind::audio, "opus", {{"language", "fin"}, {"title", "Mic"}}, 48000),
        stream(Kind::subtitle, "subrip", {{"language", "eng"}, {"title", "Captions"}}),
        stream(Kind::subtitle, "hdmv_pgs_subtitle", {{"language", "deu"}, {"title", "Signs"}}),
        stream(Kind::attachment, "ttf",
               {{"filename", "font.ttf"}, {"mimetype", "application/x-truetype-font"}}),
    });
}

inline ConversionSettings videoSettings(VideoFormat format,
                                        VideoAudioHandling handling = VideoAudioHandling::aacStereo,
                                        TrackSelection tracks = TrackSelection::all)
{
    ConversionSettings settings;
    settings.videoFormat = format;
    settings.videoAudioHandling = handling;
    settings.tracks = tracks;
    // Callers that expect a hardware encoder have to switch this back on.
    settings.useHardwareAcceleration = false;
    return settings;
}

} // namespace pelko::test
