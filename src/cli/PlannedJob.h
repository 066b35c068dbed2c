#pragma once

#include "model/ConversionSettings.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace pelko {

// One line of a plan: a source, the output the naming rules chose for it when the whole
// batch was planned, and every conversion choice, so that any machine converts it alike.
struct PlannedJob {
    QString input;
    QString output;
    ConversionSettings settings;

    // One line of compact JSON, without its line feed.
    [[nodiscard]] QByteArray toJsonLine() const;
    // A line is outside input: both paths must be absolute, the output must carry the
    // extension of its settings' format (ffmpeg picks the container by it) and must not
    // be the source, and every setting must be present and known. Absent with the reason
    // in `error` otherwise.
    [[nodiscard]] static std::optional<PlannedJob> fromJsonLine(const QByteArray &line,
                                                                QString &error);

    friend bool operator==(const PlannedJob &, const PlannedJob &) = default;
};

} // namespace pelko
