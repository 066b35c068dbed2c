/*
 * Decides which audio, subtitle and attachment streams a video conversion keeps, and turns that
 * decision into ffmpeg arguments. videoStreamPlan() chooses from the settings and the probed
 * metadata; mappingArguments() then writes the plan's -map options and videoStreamArguments() its
 * codec, filter and name options. Both number output streams by their position in the plan's
 * lists, so the two argument lists have to come from the same plan. loudnessMeasuredStreams() and
 * leftOutNote() build a plan of their own, so they match the conversion only when given the same
 * settings and metadata.
 */
#include "VideoStreams.h"

#include "ConversionSettings.h"

#include <algorithm>

namespace pelko {

namespace {

// An unknown codec arrives as an empty string and matches nothing, so such audio is encoded for
// MP4 rather than copied.
bool mp4HoldsAudioAsIs(const QString &sourceCodec)
{
    static const QStringList codecs = {QStringLiteral("aac"), QStringLiteral("mp3"),
                                       QStringLiteral("ac3"), QStringLiteral("eac3"),
                                       QStringLiteral("alac")};
    return codecs.contains(sourceCodec);
}

// The MOV muxer takes more than players read (WMA, Vorbis) and refuses Opus and FLAC:
// what MP4 carries as is, and plain PCM.
bool movHoldsAudioAsIs(const QString &sourceCodec)
{
    static const QStringList pcm = {
        QStringLiteral("pcm_u8"),    QStringLiteral("pcm_s16le"), QStringLiteral("pcm_s16be"),
        QStringLiteral("pcm_s24le"), QStringLiteral("pcm_s24be"), QStringLiteral("pcm_s32le"),
        QStringLiteral("pcm_s32be"), QStringLiteral("pcm_f32le"), QStringLiteral("pcm_f32be"),
        QStringLiteral("pcm_f64le"), QStringLiteral("pcm_f64be")};
    return mp4HoldsAudioAsIs(sourceCodec) || pcm.contains(sourceCodec);
}

// The subtitle formats FFmpeg decodes to text, which every target but GIF can write in
// a format of its own.
bool isTextSubtitle(const QString &codec)
{
    static const QStringList text = {
        QStringLiteral("subrip"),     QStringLiteral("srt"),      QStringLiteral("ass"),
        QStringLiteral("ssa"),        QStringLiteral("mov_text"), QStringLiteral("webvtt"),
        QStringLiteral("text"),       QStringLiteral("microdvd"), QStringLiteral("mpl2"),
        QStringLiteral("jacosub"),    QStringLiteral("pjs"),      QStringLiteral("realtext"),
        QStringLiteral("sami"),       QStringLiteral("stl"),      QStringLiteral("subviewer"),
        QStringLiteral("subviewer1"), QStringLiteral("vplayer"),  QStringLiteral("eia_608")};
    return text.contains(codec);
}

// What Matroska holds as it is: its text formats and the picture formats of discs and
// broadcasts.
bool matroskaHoldsSubtitle(const QString &codec)
{
    static const QStringList held = {
        QStringLiteral("subrip"),       QStringLiteral("ass"),
        QStringLiteral("ssa"),          QStringLiteral("webvtt"),
        QStringLiteral("text"),         QStringLiteral("hdmv_pgs_subtitle"),
        QStringLiteral("dvd_subtitle"), QStringLiteral("dvb_subtitle")};
    return held.contains(codec);
}

// The format a container writes a source subtitle in; empty where it cannot hold it.
QString subtitleCodec(const QString &container, const QString &source)
{
    if (container == QStringLiteral("mkv")) {
        // Asked before the text test, so that "ass" is copied as it is; only other text, such as
        // "mov_text", is rewritten as "srt".
        if (matroskaHoldsSubtitle(source))
            return QStringLiteral("copy");
        return isTextSubtitle(source) ? QStringLiteral("srt") : QString();
    }
    // The other containers get text only: "hdmv_pgs_subtitle" yields an empty codec here, which
    // videoStreamPlan() counts as left out.
    if (!isTextSubtitle(source))
        return {};
    if (container == QStringLiteral("webm"))
        return QStringLiteral("webvtt");
    return QStringLiteral("mov_text");
}

// The first audio stream as the probe knows it, where it could not list the streams.
MediaStream firstAudio(const std::optional<MediaMetadata> &metadata)
{
    MediaStream audio;
    // Lower case matters because the codec lists above compare case-sensitively: "AAC" would miss
    // "aac" and be encoded instead of copied.
    audio.codec = lowerCased(metadata, &MediaMetadata::audioCodec);
    audio.sampleRate = metadata ? metadata->audioSampleRate : std::nullopt;
    return audio;
}

} // namespace

QString lowerCased(const std::optional<MediaMetadata> &metadata,
                   std::optional<QString> MediaMetadata::*codec)
{
    return metadata ? ((*metadata).*codec).value_or(QString()).toLower() : QString();
}

QStringList audioEncoding(const QString &container, bool copyOriginal, const QString &sourceCodec,
                          bool mayCopy, const QString &aacEncoder, const char *aacBitrate)
{
    const QStringList copied = {QStringLiteral("-c:a"), QStringLiteral("copy")};
    // Comes before any copy test, so MOV without the copy choice gets PCM even when the source
    // codec would fit. The MOV test below can therefore take copyOriginal as given.
    if (container == QStringLiteral("mov") && !copyOriginal)
        return {QStringLiteral("-c:a"), QStringLiteral("pcm_s16le")};
    if (mayCopy && container == QStringLiteral("mov") && movHoldsAudioAsIs(sourceCodec))
        return copied;
    // Returns in either case, so WebM never reaches the AAC fallback at the end.
    if (container == QStringLiteral("webm")) {
        if (mayCopy && copyOriginal &&
            (sourceCodec == QStringLiteral("opus") || sourceCodec == QStringLiteral("vorbis")))
            return copied;
        return {QStringLiteral("-c:a"), QStringLiteral("libopus"), QStringLiteral("-b:a"),
                QStringLiteral("128k"), QStringLiteral("-vbr"),    QStringLiteral("on")};
    }
    // Matroska copies any codec here, while other containers need one MP4 holds. MOV gets this far
    // only with copyOriginal set, so Opus bound for MOV fails this test too and becomes AAC at
    // 192k.
    if (mayCopy && copyOriginal &&
        (container == QStringLiteral("mkv") || mp4HoldsAudioAsIs(sourceCodec)))
        return copied;
    // The caller's bitrate counts only where encoding was the user's choice; audio that was meant
    // to be copied but could not be gets a fixed 192k.
    return {QStringLiteral("-c:a"), aacEncoder, QStringLiteral("-b:a"),
            copyOriginal ? QStringLiteral("192k") : QString(QLatin1StringView(aacBitrate))};
}

QStringList forAudioStream(const QStringList &options, qsizetype index)
{
    QStringList specified = options;
    // Relies on the options being strict name and value pairs: only even positions are renamed. A
    // flag without a value would shift the rest, and values would get the suffix instead of names.
    for (qsizetype i = 0; i < specified.size(); i += 2) {
        QString &name = specified[i];
        name += name.endsWith(QLatin1String(":a")) ? QStringLiteral(":%1").arg(index)
                                                   : QStringLiteral(":a:%1").arg(index);
    }
    return specified;
}

QStringList VideoStreamPlan::mappingArguments() const
{
    QStringList args;
    if (!audioIncluded)
        args << QStringLiteral("-an");
    else if (!perStream)
        args += {QStringLiteral("-map"), QStringLiteral("0:a:0?")};
    // No "?" here, unlike the single-stream case: perStream is set only for plans made from probed
    // metadata, so the streams are expected to exist.
    for (qsizetype i = 0; perStream && audioIncluded && i < audio.size(); ++i)
        args += {QStringLiteral("-map"), QStringLiteral("0:a:%1").arg(i)};
    if (subtitles.isEmpty())
        args << QStringLiteral("-sn");
    // Uses the input's index, not the position in the list, because some subtitles may have been
    // left out. With the second of three dropped, this maps 0:s:0 and 0:s:2, which become output
    // subtitles 0 and 1.
    for (const Subtitle &subtitle : subtitles)
        args += {QStringLiteral("-map"), QStringLiteral("0:s:%1").arg(subtitle.source)};
    for (qsizetype i = 0; i < attachments.size(); ++i)
        args += {QStringLiteral("-map"), QStringLiteral("0:t:%1").arg(i)};
    args << QStringLiteral("-dn");
    return args;
}

VideoStreamPlan
ConversionSettings::videoStreamPlan(const std::optional<MediaMetadata> &metadata) const
{
    VideoStreamPlan plan;
    plan.container = containerExtension(videoFormat);
    // A probed file known to have no audio gets "-an" so that no audio options follow; an
    // unprobed one is mapped optionally and still converts when it turns out silent.
    plan.audioIncluded =
        videoAudioHandling != VideoAudioHandling::mute && (!metadata || metadata->hasAudio);
    // Without metadata there is no stream list to keep, so the choice of all tracks then falls
    // back to the first audio stream alone.
    const bool everyStream = tracks == TrackSelection::all && metadata;
    if (everyStream && plan.audioIncluded)
        plan.audio = metadata->streamsOf(MediaStream::Kind::audio);
    // Also reached when only the first track is wanted or the probe listed no audio streams, so an
    // included audio always has at least one entry for the encoder options.
    if (plan.audioIncluded && plan.audio.isEmpty())
        plan.audio = {firstAudio(metadata)};
    if (!plan.audioIncluded)
        plan.audio.clear();
    if (everyStream) {
        const QList<MediaStream> subtitles = metadata->streamsOf(MediaStream::Kind::subtitle);
        // The index i counts all input subtitles, including those left out, since it is stored as
        // the source that ffmpeg's mapping needs.
        for (qsizetype i = 0; i < subtitles.size(); ++i) {
            const QString codec = subtitleCodec(plan.container, subtitles[i].codec);
            if (codec.isEmpty())
                ++plan.leftOutSubtitles;
            else
                plan.subtitles.append({i, codec, subtitles[i].names});
        }
        // Fonts for the subtitles; only Matroska carries attachments.
        if (plan.container == QStringLiteral("mkv"))
            plan.attachments = metadata->streamsOf(MediaStream::Kind::attachment);
    }
    // Has to follow the filling of all three lists. One audio stream alone leaves it false; the
    // same stream with one subtitle makes it true.
    plan.perStream =
        plan.audio.size() > 1 || !plan.subtitles.isEmpty() || !plan.attachments.isEmpty();
    return plan;
}

QStringList ConversionSettings::videoStreamArguments(const VideoStreamPlan &plan,
                                                     const EncoderCapabilities &capabilities,
                                                     const LoudnessMeasurements &measured,
                                                     const char *aacBitrate) const
{
    // Remux copies what MP4 holds and encodes the rest, whatever the audio choice.
    const bool copyOriginal = videoFormat == VideoFormat::remuxMP4 ||
                              videoAudioHandling == VideoAudioHandling::copyOriginal;
    const bool normalised = loudness != LoudnessTarget::off;
    QStringList args;
    for (qsizetype i = 0; i < plan.audio.size(); ++i) {
        const MediaStream &stream = plan.audio[i];
        // A filter cannot run on a copied stream, so normalising forbids copying even when the
        // user chose it; the audio is then encoded.
        QStringList options = audioEncoding(plan.container, copyOriginal, stream.codec, !normalised,
                                            aacEncoder(capabilities), aacBitrate);
        if (normalised) {
            // Measurements are matched by position, in the order loudnessMeasuredStreams() lists
            // the streams. A stream beyond the end of the list gets a filter made without a
            // measurement.
            const QString filter = loudnessFilter(
                loudness, i < measured.size() ? std::optional(measured[i]) : std::nullopt);
            if (!filter.isEmpty())
                options += {QStringLiteral("-filter:a"), filter, QStringLiteral("-ar"),
                            QString::number(evenedSampleRate(
                                stream.sampleRate, plan.container == QStringLiteral("webm")))};
        }
        // For the second stream "-c:a" becomes "-c:a:1" and "-ar" becomes "-ar:a:1"; without the
        // index, the options of the last stream would apply to all audio.
        args << (plan.perStream ? forAudioStream(options, i) : options);
    }
    // Numbered by output position, unlike the mapping: input subtitle 2 may be "-c:s:1" here.
    for (qsizetype i = 0; i < plan.subtitles.size(); ++i)
        args += {QStringLiteral("-c:s:%1").arg(i), plan.subtitles[i].codec};
    if (!plan.attachments.isEmpty())
        args += {QStringLiteral("-c:t"), QStringLiteral("copy")};
    if (!plan.perStream)
        return args;

    // Without the file's metadata the streams still keep what tells them apart. MP4 and
    // MOV players read a track's name from its handler, where FFmpeg does not put the title.
    const bool handlerNames =
        plan.container == QStringLiteral("mp4") || plan.container == QStringLiteral("mov");
    const auto name = [&](const QString &stream, const QList<std::pair<QString, QString>> &names) {
        for (const auto &[key, value] : names) {
            // With metadata kept, names are not written again. A "title" of "Director" going to
            // MP4 then yields only handler_name=Director; with metadata dropped it yields
            // title=Director as well.
            if (!keepMetadata)
                args += {QStringLiteral("-metadata:s:") + stream, key + u'=' + value};
            if (handlerNames && key == QLatin1String("title"))
                args += {QStringLiteral("-metadata:s:") + stream,
                         QStringLiteral("handler_name=") + value};
        }
    };
    for (qsizetype i = 0; i < plan.audio.size(); ++i)
        name(QStringLiteral("a:%1").arg(i), plan.audio[i].names);
    for (qsizetype i = 0; i < plan.subtitles.size(); ++i)
        name(QStringLiteral("s:%1").arg(i), plan.subtitles[i].names);
    for (qsizetype i = 0; i < plan.attachments.size(); ++i)
        name(QStringLiteral("t:%1").arg(i), plan.attachments[i].names);
    return args;
}

// Lists the input streams to measure before converting, as ffmpeg specifiers. For video the list
// comes from the plan, so result n belongs to plan.audio[n], the pairing videoStreamArguments()
// depends on. A muted or silent file gives an empty list, an unprobed one "0:a:0".
QStringList
ConversionSettings::loudnessMeasuredStreams(const std::optional<MediaMetadata> &metadata) const
{
    if (loudness == LoudnessTarget::off)
        return {};
    if (mode != ConversionMode::videoToVideo)
        return {QStringLiteral("0:a:0")};
    if (videoFormat == VideoFormat::gif)
        return {};
    QStringList streams;
    const VideoStreamPlan plan = videoStreamPlan(metadata);
    // The position serves as the input index because the plan keeps audio streams from the first
    // on, without gaps.
    for (qsizetype i = 0; i < plan.audio.size(); ++i)
        streams << QStringLiteral("0:a:%1").arg(i);
    return streams;
}

std::optional<QString>
ConversionSettings::leftOutNote(const std::optional<MediaMetadata> &metadata) const
{
    // The plan describes video containers only, so other modes and GIF are turned away before one
    // is built.
    if (mode != ConversionMode::videoToVideo || videoFormat == VideoFormat::gif)
        return std::nullopt;
    const qsizetype count = videoStreamPlan(metadata).leftOutSubtitles;
    if (count == 0)
        return std::nullopt;
    return count == 1 ? QStringLiteral("1 image subtitle left out")
                      : QStringLiteral("%1 image subtitles left out").arg(count);
}

} // namespace pelko
