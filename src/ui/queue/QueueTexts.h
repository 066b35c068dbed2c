#pragma once

#include "ConversionStatus.h"
#include "engine/ConversionJob.h"
#include "model/ConversionOptions.h"
#include "model/MediaFile.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// The texts and tones of the queue pane: the empty drop zone, the queue header and the
// rows. Tones are the names of AppTheme colours, so the views look them up by name.
namespace pelko::QueueTexts {

struct Chip {
    QString text;
    QString tone;

    friend bool operator==(const Chip &, const Chip &) = default;
};

struct HeaderText {
    QString title;
    // The first item of the subtitle line.
    QString subtitle;
    // "• " and the file being converted; empty when there is none.
    QString currentFile;

    friend bool operator==(const HeaderText &, const HeaderText &) = default;
};

// What a row shows below its chips, and how it is outlined.
struct RowStatus {
    ConversionStatus::Case kind = ConversionStatus::Case::None;
    // "Waiting in queue…", the percentage, "Encoding…", "Saved: …" or "Failed: …".
    QString text;
    // Running with a known duration: the bar shows the progress, else it is indeterminate.
    bool progressKnown = false;
    QString speed;
    // Done: the output size and the saving, each empty when not shown, and what the output
    // left out of its source.
    QString outputSize;
    QString saving;
    QString note;
    QString outlineTone = QStringLiteral("cardBorder");
    double outlineOpacity = 1;

    friend bool operator==(const RowStatus &, const RowStatus &) = default;
};

[[nodiscard]] QString dropZoneTitle(ConversionMode mode);
[[nodiscard]] QString dropZoneSubtitle(ConversionMode mode);
[[nodiscard]] QStringList dropZoneBadges(ConversionMode mode);
[[nodiscard]] QString dropZoneBadgeTone(ConversionMode mode);

// While a batch runs. `finished` counts the done and the failed jobs.
[[nodiscard]] HeaderText runningHeader(qsizetype finished, qsizetype total, double progress,
                                       std::optional<double> secondsRemaining,
                                       const std::optional<QString> &currentFileName);
[[nodiscard]] HeaderText queuedHeader(qsizetype count, ConversionMode mode,
                                      const QString &sizeLabel, const QString &durationLabel);
// The question of the banner that offers the last session's files back.
[[nodiscard]] QString restoreQuestion(qsizetype count);

// The last component of the file's path.
[[nodiscard]] QString fileName(const MediaFile &file);
// The relative path when it says more than the name, else empty.
[[nodiscard]] QString shownRelativePath(const MediaFile &file);
[[nodiscard]] QList<Chip> metadataChips(const MediaFile &file, ConversionMode mode);
[[nodiscard]] RowStatus rowStatus(const MediaFile &file, const ConversionJob *job);

} // namespace pelko::QueueTexts
