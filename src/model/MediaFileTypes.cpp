/*
 * Sorts paths into video, audio or neither by their extension, and tells which conversion modes
 * take them, without opening the file. isAccepted builds on classify, which looks the extension up
 * in two fixed sets. The sets are built on first use and shared by later calls. Their entries must
 * be lower case and without a dot, or classify will not find them.
 */
#include "MediaFileTypes.h"

#include "Labels.h"

namespace pelko::MediaFileTypes {

const QSet<QString> &audioExtensions()
{
    static const QSet<QString> extensions = {
        QStringLiteral("mp3"),  QStringLiteral("m4a"),  QStringLiteral("aac"),
        QStringLiteral("flac"), QStringLiteral("wav"),  QStringLiteral("aiff"),
        QStringLiteral("aif"),  QStringLiteral("opus"), QStringLiteral("ogg"),
        QStringLiteral("oga"),  QStringLiteral("wma"),  QStringLiteral("wv"),
        QStringLiteral("ape"),  QStringLiteral("caf"),  QStringLiteral("alac"),
        QStringLiteral("ac3"),  QStringLiteral("eac3"), QStringLiteral("dts"),
        QStringLiteral("mka"),  QStringLiteral("m4b"),  QStringLiteral("m4r"),
        QStringLiteral("au"),   QStringLiteral("snd"),  QStringLiteral("amr")};
    return extensions;
}

const QSet<QString> &videoExtensions()
{
    static const QSet<QString> extensions = {
        QStringLiteral("mp4"),  QStringLiteral("mov"),  QStringLiteral("mkv"),
        QStringLiteral("avi"),  QStringLiteral("webm"), QStringLiteral("m4v"),
        QStringLiteral("flv"),  QStringLiteral("wmv"),  QStringLiteral("ts"),
        QStringLiteral("m2ts"), QStringLiteral("mts"),  QStringLiteral("mpg"),
        QStringLiteral("mpeg"), QStringLiteral("3gp"),  QStringLiteral("3g2"),
        QStringLiteral("vob"),  QStringLiteral("ogv"),  QStringLiteral("divx"),
        QStringLiteral("asf"),  QStringLiteral("f4v")};
    return extensions;
}

std::optional<MediaKind> classify(const QString &url)
{
    // "Clip.MP4" is looked up as "mp4". A name without an extension gives empty text, which is in
    // neither set, so the file gets no kind.
    const QString extension = Labels::extension(url).toString().toLower();
    // Video is tried first, so an extension added to both sets would count as video; at present
    // the sets share none.
    if (videoExtensions().contains(extension))
        return MediaKind::video;
    if (audioExtensions().contains(extension))
        return MediaKind::audio;
    return std::nullopt;
}

bool isAccepted(const QString &url, ConversionMode mode)
{
    const std::optional<MediaKind> kind = classify(url);
    if (!kind)
        return false;
    // A video can be converted as video or have its audio taken out, so two modes accept it; an
    // audio file fits one mode only.
    if (*kind == MediaKind::video)
        return mode == ConversionMode::videoToVideo || mode == ConversionMode::videoToAudio;
    return mode == ConversionMode::audioToAudio;
}

} // namespace pelko::MediaFileTypes
