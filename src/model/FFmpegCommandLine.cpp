#include "FFmpegCommandLine.h"

namespace pelko {

QStringList ffmpegCommandLine(const ConversionSettings &settings, const QString &inputPath,
                              const std::optional<MediaMetadata> &metadata,
                              const EncoderCapabilities &capabilities, const QString &outputPath)
{
    // Progress goes to standard output as key=value lines; standard error keeps only
    // the errors, which become the job's failure reason.
    QStringList args = {"-y", "-hide_banner", "-v", "error", "-progress", "pipe:1", "-nostats"};
    args << settings.inputFFmpegArguments(metadata, capabilities) << "-i" << inputPath;
    if (settings.mode == ConversionMode::videoToVideo)
        args << settings.videoFFmpegArguments(metadata, capabilities);
    else
        args << settings.audioFFmpegArguments(settings.mode, metadata, capabilities);
    args << outputPath;
    return args;
}

} // namespace pelko
