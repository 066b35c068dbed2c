#include "FFmpegCommandLine.h"

namespace pelko {

namespace {

// Progress goes to standard output as key=value lines, as for every run.
const QStringList progressOptions = {"-progress", "pipe:1", "-nostats"};

} // namespace

QStringList ffmpegCommandLine(const ConversionSettings &settings, const QString &inputPath,
                              const std::optional<MediaMetadata> &metadata,
                              const EncoderCapabilities &capabilities, const QString &outputPath,
                              const LoudnessMeasurements &loudness)
{
    // Standard error keeps only the errors, which become the job's failure reason.
    QStringList args = QStringList{"-y", "-hide_banner", "-v", "error"} + progressOptions;
    args << settings.inputFFmpegArguments(metadata, capabilities) << "-i" << inputPath;
    if (settings.mode == ConversionMode::videoToVideo)
        args << settings.videoFFmpegArguments(metadata, capabilities, loudness);
    else
        args << settings.audioFFmpegArguments(settings.mode, metadata, capabilities, loudness);
    args << outputPath;
    return args;
}

QStringList loudnessMeasuringCommandLine(const ConversionSettings &settings,
                                         const QString &inputPath,
                                         const std::optional<MediaMetadata> &metadata)
{
    const QStringList streams = settings.loudnessMeasuredStreams(metadata);
    if (streams.isEmpty())
        return {};
    // loudnorm prints its figures at the info level.
    QStringList args = QStringList{"-hide_banner", "-v", "info"} + progressOptions;
    args << "-i" << inputPath;
    QStringList graph;
    QStringList outputs;
    for (qsizetype i = 0; i < streams.size(); ++i) {
        graph << QStringLiteral("[%1]%2[m%3]")
                     .arg(streams[i], loudnessMeasuringFilter(settings.loudness))
                     .arg(i);
        outputs += {"-map", QStringLiteral("[m%1]").arg(i)};
    }
    args << "-filter_complex" << graph.join(';') << outputs;
    args += {"-f", "null", "-"};
    return args;
}

} // namespace pelko
