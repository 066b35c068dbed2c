/*
 * Builds the ffmpeg argument lists for a conversion and for the loudness measuring pass that may
 * come before it. Both share the progress options and take the parts that depend on the settings
 * from ConversionSettings and the loudness helpers. The measuring list has to be run first,
 * because the conversion takes its figures as `loudness`. Nothing is started here; the caller gets
 * plain lists.
 */
#include "FFmpegCommandLine.h"

namespace pelko {

namespace {

// Progress goes to standard output as key=value lines, as for every run.
const QStringList progressOptions = {QStringLiteral("-progress"), QStringLiteral("pipe:1"),
                                     QStringLiteral("-nostats")};

} // namespace

QStringList ffmpegCommandLine(const ConversionSettings &settings, const QString &inputPath,
                              const std::optional<MediaMetadata> &metadata,
                              const EncoderCapabilities &capabilities, const QString &outputPath,
                              const LoudnessMeasurements &loudness)
{
    // Standard error keeps only the errors, which become the job's failure reason.
    QStringList args = QStringList{QStringLiteral("-y"), QStringLiteral("-hide_banner"),
                                   QStringLiteral("-v"), QStringLiteral("error")} +
                       progressOptions;
    // ffmpeg applies options to the next file named, so the input options must stand before -i and
    // the mode's options between the input and the output path.
    args << settings.inputFFmpegArguments(metadata, capabilities) << QStringLiteral("-i")
         << inputPath;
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
    QStringList args =
        QStringList{QStringLiteral("-hide_banner"), QStringLiteral("-v"), QStringLiteral("info")} +
        progressOptions;
    args << QStringLiteral("-i") << inputPath;
    QStringList graph;
    QStringList outputs;
    for (qsizetype i = 0; i < streams.size(); ++i) {
        // Each chain holds a single loudnorm, so its position in the graph equals i.
        // parseLoudnessMeasurements relies on that: the figures printed under Parsed_loudnorm_1
        // belong to streams[1], whose output is labelled [m1].
        graph << QStringLiteral("[%1]%2[m%3]")
                     .arg(streams[i], loudnessMeasuringFilter(settings.loudness))
                     .arg(i);
        outputs += {QStringLiteral("-map"), QStringLiteral("[m%1]").arg(i)};
    }
    args << QStringLiteral("-filter_complex") << graph.join(u';') << outputs;
    // The null muxer runs the filters to the end of the input but writes no file.
    args += {QStringLiteral("-f"), QStringLiteral("null"), QStringLiteral("-")};
    return args;
}

} // namespace pelko
