#include "MediaFileTypes.h"

#include "Labels.h"

namespace pelko::MediaFileTypes {

const QSet<QString> &audioExtensions()
{
    static const QSet<QString> extensions = {
        "mp3", "m4a", "aac",  "flac", "wav",  "aiff", "aif", "opus", "ogg", "oga", "wma", "wv",
        "ape", "caf", "alac", "ac3",  "eac3", "dts",  "mka", "m4b",  "m4r", "au",  "snd", "amr"};
    return extensions;
}

const QSet<QString> &videoExtensions()
{
    static const QSet<QString> extensions = {"mp4", "mov", "mkv",  "avi",  "webm", "m4v",  "flv",
                                             "wmv", "ts",  "m2ts", "mts",  "mpg",  "mpeg", "3gp",
                                             "3g2", "vob", "ogv",  "divx", "asf",  "f4v"};
    return extensions;
}

std::optional<MediaKind> classify(const QString &url)
{
    const QString extension = Labels::extension(url).toString().toLower();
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
    if (*kind == MediaKind::video)
        return mode == ConversionMode::videoToVideo || mode == ConversionMode::videoToAudio;
    return mode == ConversionMode::audioToAudio;
}

} // namespace pelko::MediaFileTypes
