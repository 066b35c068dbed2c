/*
 * Works out the output's file extension from the conversion mode and the chosen format.
 */
#include "ConversionSettings.h"

namespace pelko {

QString containerExtension(VideoFormat format)
{
    // Indexed by VideoFormat, so the entries must keep its declaration order.
    static constexpr std::array<const char *, caseCount<VideoFormat>()> extensions = {
        "mp4", "mp4", "mov", "mkv", "mkv", "webm", "mp4", "gif", "mp4"};
    return QString::fromLatin1(caseEntry(extensions, format));
}

QString ConversionSettings::targetFileExtension() const
{
    if (mode == ConversionMode::videoToVideo)
        return containerExtension(videoFormat);
    return fileExtension(audioCodec);
}

} // namespace pelko
