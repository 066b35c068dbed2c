#pragma once

#include "ConversionOptions.h"

#include <QList>
#include <QString>

#include <optional>

namespace pelko {

// What loudnorm's measuring pass found in one stream.
struct LoudnessMeasurement {
    double integrated = 0; // LUFS; minus infinity for silence
    double truePeak = 0;   // dBTP
    double range = 0;      // LU
    double threshold = 0;  // LUFS
    double offset = 0;     // dB

    // Figures still to be measured, as a command line shown ahead of the measuring pass
    // names them.
    [[nodiscard]] static LoudnessMeasurement toBeMeasured();

    friend bool operator==(const LoudnessMeasurement &, const LoudnessMeasurement &) = default;
};

// The loudnorm filter of the measuring pass for `target`, printing its figures as JSON.
[[nodiscard]] QString loudnessMeasuringFilter(LoudnessTarget target);
// The loudnorm filter that brings a stream to `target` with its measured figures, linearly
// where loudnorm can; loudnorm's single pass without them. Empty for a silent stream, which
// has no loudness to even out.
[[nodiscard]] QString loudnessFilter(LoudnessTarget target,
                                     const std::optional<LoudnessMeasurement> &measured);
// The rates libopus runs at; any other is resampled to 48 kHz.
[[nodiscard]] bool isOpusRate(int hz);
// The rate a stream evened out by loudnorm, which may hand on its samples at 192 kHz, is
// written at: the source's own where known and the encoder (Opus or another) takes it.
[[nodiscard]] int evenedSampleRate(std::optional<int> sourceRate, bool opus);

// The figures the measuring pass printed, one per stream in the order of its filters; absent
// unless each of the `count` streams has its figures.
[[nodiscard]] std::optional<QList<LoudnessMeasurement>>
parseLoudnessMeasurements(const QString &standardError, qsizetype count);

} // namespace pelko
