#include "Loudness.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace pelko {

namespace {

struct Target {
    const char *integrated;
    const char *truePeak;
};

// Streaming services play at -14 LUFS, EBU R128 broadcast at -23 LUFS; both allow a true
// peak of -1 dBTP.
constexpr std::array<Target, caseCount<LoudnessTarget>()> targets = {{
    {nullptr, nullptr},
    {"-14", "-1"},
    {"-23", "-1"},
}};

// A wide range target: loudnorm normalises linearly only when the measured range is within
// it, and otherwise compresses only what lies beyond.
constexpr const char *rangeTarget = "20";

// Below this loudnorm's gate counts a stream as silence.
constexpr double quietest = -70;

QString targetOptions(LoudnessTarget target)
{
    const Target &values = caseEntry(targets, target);
    return QStringLiteral("loudnorm=I=%1:TP=%2:LRA=%3")
        .arg(QLatin1String(values.integrated), QLatin1String(values.truePeak),
             QLatin1String(rangeTarget));
}

// As loudnorm takes it: within the option's bounds, two decimals.
QString figure(double value, double lowest, double highest, const char *name)
{
    if (std::isnan(value))
        return QStringLiteral("<%1>").arg(QLatin1String(name));
    return QString::number(std::clamp(value, lowest, highest), 'f', 2);
}

} // namespace

LoudnessMeasurement LoudnessMeasurement::toBeMeasured()
{
    constexpr double unknown = std::numeric_limits<double>::quiet_NaN();
    return {unknown, unknown, unknown, unknown, unknown};
}

bool isOpusRate(int hz)
{
    return hz == 48000 || hz == 24000 || hz == 16000 || hz == 12000 || hz == 8000;
}

int evenedSampleRate(std::optional<int> sourceRate, bool opus)
{
    const int rate = sourceRate.value_or(0);
    return rate > 0 && (!opus || isOpusRate(rate)) ? rate : 48000;
}

QString loudnessMeasuringFilter(LoudnessTarget target)
{
    return targetOptions(target) + QStringLiteral(":print_format=json");
}

QString loudnessFilter(LoudnessTarget target, const std::optional<LoudnessMeasurement> &measured)
{
    if (!measured)
        return targetOptions(target);
    const LoudnessMeasurement &m = *measured;
    if (!std::isnan(m.integrated) && !(std::isfinite(m.integrated) && m.integrated >= quietest))
        return {};
    return targetOptions(target) +
           QStringLiteral(":measured_I=%1:measured_TP=%2:measured_LRA=%3:measured_thresh=%4:"
                          "offset=%5:linear=true")
               .arg(figure(m.integrated, -99, 0, "input_i"),
                    figure(m.truePeak, -99, 99, "input_tp"), figure(m.range, 0, 99, "input_lra"),
                    figure(m.threshold, -99, 0, "input_thresh"),
                    figure(m.offset, -99, 99, "target_offset"));
}

std::optional<QList<LoudnessMeasurement>> parseLoudnessMeasurements(const QString &standardError,
                                                                    qsizetype count)
{
    // Each filter prints its name, then on the next line its figures as one JSON object. The
    // same text in a file's own tags, which ffmpeg lists first, gives way to the later print.
    static const QRegularExpression printed(
        QStringLiteral("\\[Parsed_loudnorm_(\\d+) @ 0x[0-9a-f]+\\]\\s*(\\{[^}]*\\})"));
    QList<std::optional<LoudnessMeasurement>> found(count);
    for (const QRegularExpressionMatch &match : printed.globalMatch(standardError)) {
        const qsizetype index = match.captured(1).toLongLong();
        const QJsonDocument json = QJsonDocument::fromJson(match.captured(2).toUtf8());
        if (index < 0 || index >= count || !json.isObject())
            continue;
        const QJsonObject object = json.object();
        const auto value = [&object](const char *key) {
            bool ok = false;
            const double number = object.value(QLatin1String(key)).toString().toDouble(&ok);
            return ok ? number : std::numeric_limits<double>::quiet_NaN();
        };
        const LoudnessMeasurement measurement{value("input_i"), value("input_tp"),
                                              value("input_lra"), value("input_thresh"),
                                              value("target_offset")};
        const std::array figures = {measurement.integrated, measurement.truePeak, measurement.range,
                                    measurement.threshold, measurement.offset};
        if (std::none_of(figures.begin(), figures.end(), [](double f) { return std::isnan(f); }))
            found[index] = measurement;
    }
    QList<LoudnessMeasurement> measurements;
    for (const std::optional<LoudnessMeasurement> &measurement : std::as_const(found)) {
        if (!measurement)
            return std::nullopt;
        measurements.append(*measurement);
    }
    return measurements;
}

} // namespace pelko
