/*
 * Turns counts, a mode and a scan's result into finished English text for display. It keeps no
 * state: each function builds a new string from its arguments alone. The counting helper supplies
 * "number plus noun" to most of the texts, and the mode's label is reused in the text about a mode
 * switch.
 */
#include "IntakeNotice.h"

#include "model/OutsideText.h"

#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace pelko::IntakeNotice {

namespace {

// "1 video file", "2 video files".
QString counted(qsizetype count, QLatin1StringView noun)
{
    QString text = QString::number(count) + u' ' + noun;
    // Only exactly 1 stays singular, so 0 gives "0 files". The noun must be passed in the singular
    // and form its plural with a plain "s".
    if (count != 1)
        text += u's';
    return text;
}

} // namespace

QString modeName(ConversionMode mode)
{
    // The labels stand in the order of the enum's cases, because the mode picks its entry by
    // position.
    static constexpr std::array<const char16_t *, caseCount<ConversionMode>()> names = {
        u"Video → Video", u"Video → Audio", u"Audio → Audio"};
    return QString::fromUtf16(caseEntry(names, mode));
}

// The parts keep a fixed order whatever the scan met first. Of several skipped destination folders
// only the first is named.
std::optional<QString> skippedItems(const IntakeScanResult &result)
{
    QStringList parts;
    if (!result.skippedVideoFiles.isEmpty())
        parts << counted(result.skippedVideoFiles.size(), "video file"_L1) +
                     " skipped (switch to Video mode to convert)"_L1;
    if (!result.skippedAudioFiles.isEmpty())
        parts << counted(result.skippedAudioFiles.size(), "audio file"_L1) +
                     " skipped (switch to Audio mode to convert)"_L1;
    if (result.unsupportedCount > 0)
        parts << counted(result.unsupportedCount, "unsupported item"_L1) + " ignored"_L1;
    // Named as found: the folder the user sees inside the one dropped.
    if (!result.skippedDestinationFolders.isEmpty())
        parts << QStringLiteral("Output folder “") +
                     shownOutsideText(
                         QFileInfo(result.skippedDestinationFolders.first()).fileName()) +
                     QStringLiteral("” skipped (converted files go there)");
    if (parts.isEmpty())
        return std::nullopt;
    // Two skipped videos and one unsupported item give "2 video files skipped (switch to Video
    // mode to convert) • 1 unsupported item ignored".
    return parts.join(u" • ");
}

QString clearedByModeSwitch(qsizetype count, ConversionMode mode)
{
    return "Cleared "_L1 + counted(count, "incompatible file"_L1) + " when switching to "_L1 +
           modeName(mode) + u'.';
}

QString failedAgain(qsizetype count)
{
    return counted(count, "file"_L1) + " failed again."_L1;
}

QString alreadyConverted(qsizetype count)
{
    // No noun follows the number, so the text reads the same for 1 and for 5.
    return QString::number(count) + " already converted, skipped"_L1;
}

} // namespace pelko::IntakeNotice
