#include "updates/UpdateInstaller.h"

#include "updates/BundleArchive.h"
#include "updates/BundleSignature.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QUuid>

namespace pelko::UpdateInstaller {

namespace {

constexpr auto script = R"script(#!/bin/bash
# Replaces the running Pelko Converter with a new bundle once it has quit, then starts it.
# Arguments: old process id, new bundle, target, unpack folder, package.
old_pid=$1
new_bundle=$2
target=$3
unpack_folder=$4
package=$5

while kill -0 "$old_pid" 2>/dev/null; do
    sleep 0.1
done

parent=${target%/*}
parent=${parent:-/}
# The paths reach the privileged shell as its positional arguments, never inside the
# command text.
replace='rm -rf -- "$1" && cp -R --preserve=mode,timestamps -- "$2" "$1"'
if [ ! -w "$parent" ] || { [ -e "$target" ] && [ ! -w "$target" ]; }; then
    pkexec /bin/sh -c "$replace" pelko-update "$target" "$new_bundle"
else
    /bin/sh -c "$replace" pelko-update "$target" "$new_bundle"
fi

rm -rf -- "$unpack_folder"
rm -f -- "$package" "$0"

setsid -f "$target/bin/pelko-converter" </dev/null >/dev/null 2>&1
)script";

QString notFound()
{
    return QStringLiteral("Pelko Converter.app was not found in the downloaded archive.");
}

QString autoUpdateFailed(const QString &description)
{
    return QStringLiteral("Auto-update failed: ") + description;
}

bool isZip(const QFileInfo &package)
{
    return package.suffix().toLower() == u"zip" || package.fileName().toLower().contains(u".zip");
}

} // namespace

Outcome installAndRelaunch(const Plan &plan)
{
    const QString unique = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    const QString unpackFolder = plan.temporaryFolder + u'/' + QLatin1String(namePrefix) + unique;
    const auto ending = [&](QString text) {
        QDir(unpackFolder).removeRecursively();
        QFile::remove(plan.package);
        return Outcome{.handedOver = false, .failure = std::move(text)};
    };

    if (!QDir().mkpath(unpackFolder))
        return ending(
            autoUpdateFailed(QStringLiteral("Cannot create the folder %1.").arg(unpackFolder)));
    // A disk image, the other kind of package, has nothing to mount it here.
    if (!isZip(QFileInfo(plan.package)))
        return ending(notFound());
    BundleArchive::unpackZip(plan.package, unpackFolder);
    const std::optional<QString> bundle = BundleArchive::findBundle(unpackFolder);
    if (!bundle || !QFileInfo(*bundle).isDir())
        return ending(notFound());

    QString error;
    if (!BundleSignature::verify(*bundle, plan.publicKey, &error))
        return ending(autoUpdateFailed(error));

    const QString scriptPath =
        plan.temporaryFolder + u'/' + QLatin1String(scriptPrefix) + unique + QStringLiteral(".sh");
    QSaveFile file(scriptPath);
    const QByteArray text = handoffScript();
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit())
        return ending(autoUpdateFailed(file.errorString()));
    if (!QFile::setPermissions(scriptPath, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                               QFileDevice::ExeOwner)) {
        QFile::remove(scriptPath);
        return ending(
            autoUpdateFailed(QStringLiteral("Cannot make the hand-over script executable.")));
    }
    const QStringList arguments{scriptPath,   QString::number(plan.processId),
                                *bundle,      plan.target,
                                unpackFolder, plan.package};
    if (!plan.startDetached(QStringLiteral("/bin/bash"), arguments)) {
        QFile::remove(scriptPath);
        return ending(autoUpdateFailed(QStringLiteral("Cannot start /bin/bash.")));
    }
    return Outcome{.handedOver = true, .failure = {}};
}

QString targetFor(const QString &applicationFolder)
{
    if (applicationFolder.endsWith(QLatin1String(".app")))
        return applicationFolder;
    return QString::fromLatin1(fallbackTarget);
}

QByteArray handoffScript()
{
    return QByteArray(script);
}

} // namespace pelko::UpdateInstaller
