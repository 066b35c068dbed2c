/*
 * Composes the wording of the queue pane from plain values: the drop zone, the header, the restore
 * question, and each row's chips and status. The functions keep no state beyond constant tables,
 * so the same input gives the same text. The controller calls those for the pane as a whole, the
 * list model those for a row. File names pass through shownOutsideText() before they join a text,
 * and tones are returned as names, not colours.
 */
#include "QueueTexts.h"

#include "model/EnumCatalog.h"
#include "model/Labels.h"
#include "model/OutsideText.h"
#include "model/RemainingTime.h"
#include "state/AppState.h"

#include <QFileInfo>

#include <cmath>

namespace pelko::QueueTexts {

namespace {

const QString secondary = QStringLiteral("secondaryLabel");

// An absent or empty text adds no chip, so callers can pass every label without testing it first.
void appendChip(QList<Chip> &chips, const std::optional<QString> &text, const QString &tone)
{
    if (text && !text->isEmpty())
        chips.append(Chip{shownOutsideText(*text), tone});
}

} // namespace

QString dropZoneTitle(ConversionMode mode)
{
    // One slot per mode, picked by caseEntry(), so the entries must follow the order of the enum,
    // here and in the two tables below. A mode added without its text would still compile and show
    // an empty one.
    static const std::array<QString, caseCount<ConversionMode>()> titles = {
        QStringLiteral("Drop videos or folders here"),
        QStringLiteral("Drop videos to extract audio"),
        QStringLiteral("Drop audio files or folders here"),
    };
    return caseEntry(titles, mode);
}

QString dropZoneSubtitle(ConversionMode mode)
{
    static const std::array<QString, caseCount<ConversionMode>()> subtitles = {
        QStringLiteral("MP4, MOV, MKV, AVI, WebM, FLV, and more. Convert, resize, compress, or "
                       "create GIFs."),
        QStringLiteral("MP4, MOV, MKV, AVI, WebM, TS, and more. Extract crisp audio tracks "
                       "without decoding frames."),
        QStringLiteral("MP3, FLAC, WAV, AAC, ALAC, Opus, AIFF, OGG, and more. Mixed formats are "
                       "fine."),
    };
    return caseEntry(subtitles, mode);
}

QStringList dropZoneBadges(ConversionMode mode)
{
    static const std::array<QStringList, caseCount<ConversionMode>()> badges = {
        QStringList{QStringLiteral("MP4"), QStringLiteral("HEVC"), QStringLiteral("ProRes"),
                    QStringLiteral("MKV"), QStringLiteral("WebM"), QStringLiteral("AV1"),
                    QStringLiteral("GIF")},
        QStringList{QStringLiteral("MP4 → MP3"), QStringLiteral("MOV → AAC"),
                    QStringLiteral("MKV → FLAC"), QStringLiteral("WAV"), QStringLiteral("Opus")},
        QStringList{QStringLiteral("MP3"), QStringLiteral("FLAC"), QStringLiteral("AAC"),
                    QStringLiteral("ALAC"), QStringLiteral("WAV"), QStringLiteral("Opus"),
                    QStringLiteral("AIFF")},
    };
    return caseEntry(badges, mode);
}

QString dropZoneBadgeTone(ConversionMode mode)
{
    // Both modes that produce audio share one tone.
    return mode == ConversionMode::videoToVideo ? QStringLiteral("accentViolet")
                                                : QStringLiteral("accent");
}

HeaderText runningHeader(qsizetype finished, qsizetype total, double progress,
                         std::optional<double> secondsRemaining,
                         const std::optional<QString> &currentFileName)
{
    // The last percent sign of the title is literal: 7, 10 and a percentage of 68 read "Converting
    // 7 of 10 • 68%". Without an estimate the subtitle falls back to "Processing…". The current
    // file brings its own bullet, so no stray one is left when there is no name.
    return HeaderText{
        .title = QStringLiteral("Converting %1 of %2 • %3%")
                     .arg(finished)
                     .arg(total)
                     .arg(Labels::percent(progress)),
        .subtitle =
            secondsRemaining ? formatDuration(*secondsRemaining) : QStringLiteral("Processing…"),
        .currentFile =
            currentFileName ? QStringLiteral("• ") + shownOutsideText(*currentFileName) : QString(),
    };
}

HeaderText queuedHeader(qsizetype count, ConversionMode mode, const QString &sizeLabel,
                        const QString &durationLabel)
{
    // Both modes that start from video count videos. One file gives "1 video queued", three in the
    // audio mode "3 audio files queued", and zero takes the plural.
    const QString noun = mode == ConversionMode::audioToAudio ? QStringLiteral("audio file")
                                                              : QStringLiteral("video");
    // Empty labels are left out before joining, so a size without a duration shows no dangling
    // bullet.
    QStringList totals;
    for (const QString &label : {sizeLabel, durationLabel}) {
        if (!label.isEmpty())
            totals.append(label);
    }
    return HeaderText{
        .title = QStringLiteral("%1 %2%3 queued")
                     .arg(count)
                     .arg(noun, count == 1 ? QString() : QStringLiteral("s")),
        .subtitle = totals.join(QStringLiteral(" • ")),
        .currentFile = {},
    };
}

QString restoreQuestion(qsizetype count)
{
    return QStringLiteral("Restore %1 file%2 from your last session?")
        .arg(count)
        .arg(count == 1 ? QString() : QStringLiteral("s"));
}

QString fileName(const MediaFile &file)
{
    return shownOutsideText(QFileInfo(file.url).fileName());
}

// A path that only repeats the name is hidden: a.mp4 gives an empty text, trip/a.mp4 is shown.
// Both sides have been through shownOutsideText(), so like is compared with like.
QString shownRelativePath(const MediaFile &file)
{
    const QString path = shownOutsideText(file.relativePath);
    return path == fileName(file) ? QString() : path;
}

// The order of the calls is the order of the chips. The size comes from the file itself and can be
// shown before any metadata has been read.
QList<Chip> metadataChips(const MediaFile &file, ConversionMode mode)
{
    QList<Chip> chips;
    appendChip(chips, Labels::byteCount(file.fileSize), secondary);
    if (!file.metadata)
        return chips;
    const MediaMetadata &metadata = *file.metadata;
    // A reading that was stopped says why, in place of facts it never got.
    if (const std::optional<QString> &failure = metadata.readFailure) {
        // Only the first letter is raised: "timed out" becomes "Timed out". The size chip added
        // above stays in front of it.
        chips.append(Chip{failure->left(1).toUpper() + failure->mid(1), QStringLiteral("warning")});
        return chips;
    }
    appendChip(chips, Labels::clockDuration(metadata.duration), secondary);
    if (file.kind == MediaKind::audio) {
        appendChip(chips, metadata.audioCodec, QStringLiteral("accent"));
        appendChip(chips, metadata.sampleRateLabel(), secondary);
        appendChip(chips, metadata.channelLabel(), secondary);
    } else {
        appendChip(chips, metadata.resolutionLabel(), QStringLiteral("accentViolet"));
        appendChip(chips, metadata.videoCodec, secondary);
        appendChip(chips, metadata.frameRateLabel(), secondary);
    }
    appendChip(chips, metadata.extraStreamsLabel(), secondary);
    // This chip makes the list depend on the mode, which is why the list model redraws the chips
    // when the mode changes.
    if (mode == ConversionMode::videoToAudio && !metadata.hasAudio)
        chips.append(Chip{QStringLiteral("No audio track"), QStringLiteral("warning")});
    return chips;
}

// Starts from a default RowStatus and fills in only what the job's state calls for, so a waiting
// row has no speed and a failed one no output size. Without a job the default is returned as it
// is.
RowStatus rowStatus(const MediaFile &file, const ConversionJob *job)
{
    using Kind = ConversionJob::Status::Kind;
    RowStatus status;
    if (!job)
        return status;
    switch (job->status.kind) {
    case Kind::pending:
        status.kind = ConversionStatus::Case::Pending;
        status.text = QStringLiteral("Waiting in queue…");
        break;
    case Kind::running: {
        status.kind = ConversionStatus::Case::Running;
        const double duration = file.metadata ? file.metadata->duration : 0;
        // A percentage needs a usable length. Missing metadata counts as 0, and zero, negative,
        // infinite or NaN lengths all give "Encoding…". The model's progress role still returns
        // the job's number then, so a row has to consult progressKnown first.
        status.progressKnown = std::isfinite(duration) && duration > 0;
        status.text = status.progressKnown
                          ? QStringLiteral("%1%").arg(Labels::percent(job->progress))
                          : QStringLiteral("Encoding…");
        status.speed = job->speedLabel.value_or(QString());
        status.outlineTone = QStringLiteral("accent");
        status.outlineOpacity = 0.45;
        break;
    }
    case Kind::done:
        status.kind = ConversionStatus::Case::Done;
        status.text =
            QStringLiteral("Saved: ") + shownOutsideText(QFileInfo(job->outputURL).fileName());
        // An output size that is missing or 0 shows neither size nor saving.
        if (job->outputFileSize && *job->outputFileSize >= 1) {
            status.outputSize = Labels::byteCount(*job->outputFileSize);
            // A result of 40 reads "-40%". No result, zero or a negative one shows no saving,
            // while the output size still appears.
            if (const std::optional<qint64> saved =
                    Labels::savedPercent(file.fileSize, *job->outputFileSize);
                saved && *saved > 0)
                status.saving = QStringLiteral("-%1%").arg(*saved);
        }
        status.note = job->note.value_or(QString());
        status.outlineTone = QStringLiteral("success");
        status.outlineOpacity = 0.32;
        break;
    case Kind::failed:
        status.kind = ConversionStatus::Case::Failed;
        // The reason is outside text like the file names and is treated the same way.
        status.text = QStringLiteral("Failed: ") + shownOutsideText(job->status.failureReason);
        status.outlineTone = QStringLiteral("danger");
        status.outlineOpacity = 0.38;
        break;
    }
    return status;
}

} // namespace pelko::QueueTexts
