#include "updates/UpdateInstaller.h"

#include "model/Logging.h"
#include "platform/ThreadPriority.h"
#include "toolchain/ChildProcess.h"
#include "updates/BundleArchive.h"
#include "updates/BundleInstaller.h"
#include "updates/BundleSignature.h"
#include "updates/UpdateDownloadDelegate.h"
#include "updates/UpdateFailures.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <QCoroFuture>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pelko::UpdateInstaller {

namespace {

// A new version started by the installer holds this descriptor open until it is up; a
// child that inherited it would keep the installer from seeing a start that failed.
[[maybe_unused]] const bool readyDescriptorClosedOnExec = [] {
    bool ok = false;
    const int descriptor = qEnvironmentVariableIntValue(InstallerHandOver::readyVariable, &ok);
    if (ok && descriptor > STDERR_FILENO)
        ::fcntl(descriptor, F_SETFD, FD_CLOEXEC);
    return ok;
}();

bool isZip(const QFileInfo &package)
{
    // The second test also accepts names with something after the extension: "pelko.zip.1" has the
    // suffix "1" but still contains ".zip".
    return package.suffix().toLower() == u"zip" || package.fileName().toLower().contains(u".zip");
}

std::optional<QString> unpackedRefusal(const InstallerHandOver::Request &handOver,
                                       const QString &unpackFolder, const UpdateLimits &limits,
                                       const ReadBudget::Stop &stop)
{
    // A disk image, the other kind of package, has nothing to mount it here.
    if (!isZip(QFileInfo(handOver.package)))
        return UpdateFailures::notFound();
    if (std::optional<QString> refusal =
            BundleArchive::unpackZip(handOver.package, unpackFolder, limits, stop))
        return refusal;
    const std::optional<QString> bundle = BundleArchive::findBundle(unpackFolder);
    if (!bundle)
        return UpdateFailures::notFound();
    QString error;
    const std::optional<QString> version =
        BundleSignature::verify(*bundle, handOver.publicKey, &error, stop);
    if (!version)
        return error;
    return BundleInstaller::versionRefusal(*version, handOver.offeredVersion,
                                           handOver.runningVersion);
}

// Blocks: the package unpacked into a folder of its own, its bundle verified and its
// version checked. The folder is removed whatever the outcome; the installer unpacks the
// package again where only it can write.
std::optional<QString> packageRefusal(const InstallerHandOver::Request &handOver,
                                      const QString &temporaryFolder, const UpdateLimits &limits,
                                      const ReadBudget::Stop &stop)
{
    if (stop && stop->load())
        return UpdateFailures::stopped();
    const QString unpackFolder = temporaryFolder + u'/' + QLatin1String(namePrefix) +
                                 QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    if (::mkdir(QFile::encodeName(unpackFolder).constData(), 0700) != 0)
        return QStringLiteral("Cannot create the folder %1.").arg(unpackFolder);
    std::optional<QString> refusal = unpackedRefusal(handOver, unpackFolder, limits, stop);
    BundleInstaller::removeTree(unpackFolder);
    return refusal;
}

} // namespace

QCoro::Task<Outcome> installAndRelaunch(Plan plan, QThreadPool *pool,
                                        std::shared_ptr<CancelToken> stop)
{
    const QString package = plan.handOver.package;
    const auto failed = [&package](const QString &reason) {
        qCDebug(lcUpdate) << "update refused:" << reason;
        QFile::remove(package);
        return Outcome{.handedOver = false, .failure = UpdateFailures::shown(reason)};
    };
    if (stop->isStopped()) {
        QFile::remove(package);
        co_return Outcome();
    }
    // Until it is handed over, the package goes with a stop at once: a quit may not see
    // another turn of the event loop.
    const QObject untilHandedOver;
    QObject::connect(stop.get(), &CancelToken::stopped, &untilHandedOver,
                     [package] { QFile::remove(package); });

    QFuture<std::optional<QString>> checking = ThreadPriority::inBackground(
        pool, [handOver = plan.handOver, folder = plan.temporaryFolder, limits = plan.limits,
               flag = stop->flag()] { return packageRefusal(handOver, folder, limits, flag); });
    const std::optional<QString> refusal = co_await checking;
    if (stop->isStopped())
        co_return Outcome();
    if (refusal)
        co_return failed(*refusal);

    const QString &installer = plan.handOver.installer;
    if (!QFileInfo(installer).isExecutable())
        co_return failed(QStringLiteral("The installer %1 is missing.").arg(installer));
    if (!plan.startDetached(installer,
                            InstallerHandOver::handOverArguments(plan.handOver, plan.passKey)))
        co_return failed(QStringLiteral("Cannot start %1.").arg(installer));
    co_return Outcome{.handedOver = true, .failure = {}};
}

QString targetFor(const QString &applicationFolder)
{
    // "/opt/Other.app" is returned as it is, "/home/me/build" gives the fallback.
    if (applicationFolder.endsWith(QLatin1String(".app")))
        return applicationFolder;
    return QString::fromLatin1(fallbackTarget);
}

void confirmStart()
{
    bool ok = false;
    const int ready = qEnvironmentVariableIntValue(InstallerHandOver::readyVariable, &ok);
    qunsetenv(InstallerHandOver::readyVariable);
    if (ok && ready > STDERR_FILENO) {
        const char up = 1;
        [[maybe_unused]] const ssize_t written = ::write(ready, &up, 1);
        ::close(ready);
    }
}

void removeStaleFiles(const QString &temporaryFolder)
{
    const QDir folder(temporaryFolder);
    const QStringList stale = folder.entryList(
        {QLatin1String(namePrefix) + u'*',
         QLatin1String(UpdateDownloadDelegate::partPrefix) + u'*'},
        QDir::Dirs | QDir::Files | QDir::Hidden | QDir::NoSymLinks | QDir::NoDotAndDotDot);
    for (const QString &name : stale) {
        const QString path = folder.filePath(name);
        struct stat status {};
        if (::lstat(QFile::encodeName(path).constData(), &status) != 0 ||
            status.st_uid != ::getuid())
            continue;
        // Unpack folders and partial downloads; a whole package is kept, as a failed
        // install names it in its report.
        if (S_ISDIR(status.st_mode))
            BundleInstaller::removeTree(path);
        else if (name.startsWith(QLatin1String(UpdateDownloadDelegate::partPrefix)))
            QFile::remove(path);
    }
}

QString takeFailureReport(const QString &report)
{
    QFile file(report);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QString reason = QString::fromUtf8(file.read(4096)).trimmed();
    file.remove();
    return reason;
}

} // namespace pelko::UpdateInstaller
