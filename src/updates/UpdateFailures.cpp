/*
 * Builds the sentences that tell why an update was not installed. Most are fixed texts, three take
 * in a reason or version numbers, and writeFailed() picks its text from an errno value. shown()
 * adds the common prefix for the panel, so reasons travel bare until then.
 */
#include "updates/UpdateFailures.h"

#include <cerrno>
#include <cstring>

namespace pelko::UpdateFailures {

QString notFound()
{
    return QStringLiteral("Pelko Converter.app was not found in the downloaded archive.");
}

QString autoUpdateFailed(const QString &reason)
{
    return QStringLiteral("Auto-update failed: ") + reason;
}

QString shown(const QString &reason)
{
    // The missing bundle is recognised by comparing texts, so a caller must pass on notFound()
    // unaltered. diskFull(), for one, becomes "Auto-update failed: There is not enough free disk
    // space for the update."
    return reason == notFound() ? reason : autoUpdateFailed(reason);
}

QString signatureFailed()
{
    return QStringLiteral("The signature of the downloaded application failed verification.");
}

QString unsignedVersion()
{
    return QStringLiteral("The downloaded application does not name its version in its "
                          "signature.");
}

QString otherVersion(const QString &signedVersion, const QString &offered)
{
    // Both values go in with one arg() call, so a "%2" inside the first is not replaced.
    return QStringLiteral("The downloaded application is version %1, not the offered %2.")
        .arg(signedVersion, offered);
}

QString notNewer(const QString &signedVersion, const QString &installed)
{
    return QStringLiteral("The downloaded version %1 is not newer than the installed %2.")
        .arg(signedVersion, installed);
}

QString noKey()
{
    return QStringLiteral("This copy was built without a key to check updates with.");
}

QString diskFull()
{
    return QStringLiteral("There is not enough free disk space for the update.");
}

QString installerStopped()
{
    return QStringLiteral("The installer stopped before installing the update.");
}

QString installerTooSlow()
{
    return QStringLiteral("The installer did not finish in time.");
}

QString stopped()
{
    return QStringLiteral("The update was stopped before it was installed.");
}

QString writeFailed(int error)
{
    // A used-up quota counts as a full disk.
    if (error == ENOSPC || error == EDQUOT)
        return diskFull();
    return QString::fromLocal8Bit(std::strerror(error)) + u'.';
}

} // namespace pelko::UpdateFailures
