/*
 * Checks a downloaded package in a private scratch folder and, if it passes, starts the separate
 * installer program. The steps depend on each other: the zip is unpacked within the plan's limits,
 * the bundle found in it is verified, and only the version that verification returns is compared
 * with the offered and the running one. A refusal at any step goes through one lambda, which
 * deletes the folder and the package and words the reason for the panel.
 */
#include "updates/UpdateInstaller.h"

#include "model/Logging.h"
#include "updates/BundleArchive.h"
#include "updates/BundleInstaller.h"
#include "updates/BundleSignature.h"
#include "updates/UpdateFailures.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <sys/stat.h>

namespace pelko::UpdateInstaller {

namespace {

bool isZip(const QFileInfo &package)
{
    // The second test also accepts names with something after the extension: "pelko.zip.1" has the
    // suffix "1" but still contains ".zip".
    return package.suffix().toLower() == u"zip" || package.fileName().toLower().contains(u".zip");
}

} // namespace

Outcome installAndRelaunch(const Plan &plan)
{
    const QString unique = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    const QString unpackFolder = plan.temporaryFolder + u'/' + QLatin1String(namePrefix) + unique;
    const auto failed = [&](const QString &reason) {
        qCDebug(lcUpdate) << "update refused:" << reason;
        BundleInstaller::removeTree(unpackFolder);
        QFile::remove(plan.handOver.package);
        return Outcome{.handedOver = false, .failure = UpdateFailures::shown(reason)};
    };

    // mkdir() fails on a path that already exists, so the bundle is never unpacked among older
    // files; mode 0700 keeps other users out of it.
    if (::mkdir(QFile::encodeName(unpackFolder).constData(), 0700) != 0)
        return failed(QStringLiteral("Cannot create the folder %1.").arg(unpackFolder));
    // A disk image, the other kind of package, has nothing to mount it here.
    if (!isZip(QFileInfo(plan.handOver.package)))
        return failed(UpdateFailures::notFound());
    if (const std::optional<QString> refusal =
            BundleArchive::unpackZip(plan.handOver.package, unpackFolder, plan.limits))
        return failed(*refusal);
    const std::optional<QString> bundle = BundleArchive::findBundle(unpackFolder);
    if (!bundle)
        return failed(UpdateFailures::notFound());
    QString error;
    const std::optional<QString> version =
        BundleSignature::verify(*bundle, plan.handOver.publicKey, &error);
    if (!version)
        return failed(error);
    if (const std::optional<QString> refusal = BundleInstaller::versionRefusal(
            *version, plan.handOver.offeredVersion, plan.handOver.runningVersion))
        return failed(*refusal);
    // Checked; the installer unpacks the package again where only it can write.
    BundleInstaller::removeTree(unpackFolder);

    if (!QFileInfo(plan.handOver.installer).isExecutable())
        return failed(QStringLiteral("The installer %1 is missing.").arg(plan.handOver.installer));
    // From a successful start on, the package belongs to the installer, so nothing after this may
    // go through failed(), which would delete it.
    if (!plan.startDetached(plan.handOver.installer,
                            InstallerHandOver::handOverArguments(plan.handOver, plan.passKey)))
        return failed(QStringLiteral("Cannot start %1.").arg(plan.handOver.installer));
    return Outcome{.handedOver = true, .failure = {}};
}

QString targetFor(const QString &applicationFolder)
{
    // "/opt/Other.app" is returned as it is, "/home/me/build" gives the fallback.
    if (applicationFolder.endsWith(QLatin1String(".app")))
        return applicationFolder;
    return QString::fromLatin1(fallbackTarget);
}

} // namespace pelko::UpdateInstaller
