/*
 * Builds the English sentences and labels of the update panel from the values passed in, keeping
 * no state of its own.
 */
#include "UpdatePanelTexts.h"

namespace pelko {

QString UpdatePanelTexts::versionChip(const QString &version) const
{
    return QStringLiteral("Version ") + version;
}

// Expects the bare number: "1.5.1" gives "v1.5.1", while "v1.5.1" would give "vv1.5.1".
QString UpdatePanelTexts::versionTag(const QString &version) const
{
    return QLatin1Char('v') + version;
}

QString UpdatePanelTexts::upToDateLine(const QString &currentVersion) const
{
    // The version replaces %1 exactly as given, so an empty one leaves two spaces in the sentence.
    return QStringLiteral("Pelko Converter %1 is currently the newest version available.")
        .arg(currentVersion);
}

QString UpdatePanelTexts::availableLine(const QString &updateVersion) const
{
    return QStringLiteral(
               "Pelko Converter %1 is ready to install with performance improvements and updates.")
        .arg(updateVersion);
}

// Choosing by the flag on each call lets the panel ask again once the conversions have ended.
QString UpdatePanelTexts::installingLine(bool waitingForConversions) const
{
    return waitingForConversions
               ? QStringLiteral("Waiting for the running conversions to finish; Pelko Converter "
                                "restarts with the newest version when they are done.")
               : QStringLiteral(
                     "Replacing Pelko Converter with the newest version and restarting.");
}

} // namespace pelko
