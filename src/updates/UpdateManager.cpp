/*
 * Drives an update from the check to the quit that lets the installer work. A check offers a
 * version, startAutoUpdate() downloads it, runDownload() passes the package to
 * installAndRelaunch(), and that quits once the installer has taken over, or leaves the quit to
 * conversionsEnded(). Each of these steps is a coroutine with its own CancelToken, also kept in a
 * member so that others can stop it. After a wait the step looks at its token before it touches
 * the manager, which may be gone or busy with a newer step. What the panel shows comes from
 * m_state, changed through setState().
 */
#include "updates/UpdateManager.h"

#include "model/Labels.h"
#include "model/Logging.h"
#include "platform/PreferenceStore.h"
#include "toolchain/ChildProcess.h"
#include "updates/BundleSignature.h"
#include "updates/UpdateCheck.h"
#include "updates/UpdateDownloadDelegate.h"
#include "updates/UpdateInstaller.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>

#include <QCoroTimer>

#include <sys/utsname.h>

namespace pelko {

namespace {

QString machineArchitecture()
{
    utsname names{};
    // On failure the fields stay empty, so a fixed architecture is named instead.
    if (uname(&names) == 0)
        return QString::fromLatin1(names.machine);
    return QStringLiteral("x86_64");
}

void stopIfRunning(const std::shared_ptr<CancelToken> &stop)
{
    if (stop)
        stop->stop();
}

} // namespace

// Fills each service left empty with the real application's own. The order matters: the
// installer's path is built from the executable folder, so that one is settled first.
UpdateManager::UpdateManager(UpdateServices services, QObject *parent)
    : QObject(parent)
    , m_services(std::move(services))
    , m_currentVersion(m_services.currentVersion.isEmpty() ? QString::fromLatin1(fallbackVersion)
                                                           : m_services.currentVersion)
{
    if (m_services.executableFolder.isEmpty())
        m_services.executableFolder = QCoreApplication::applicationDirPath();
    if (m_services.temporaryFolder.isEmpty())
        m_services.temporaryFolder = QDir::tempPath();
    // A key given here is the one tests sign with; the installer has to be told it too.
    m_passKey = !m_services.publicKey.isEmpty();
    // Filled only after m_passKey is taken, or the built-in key would pass for a given one. If it
    // is still empty afterwards, installsUpdates() is false.
    if (m_services.publicKey.isEmpty())
        m_services.publicKey = BundleSignature::builtInPublicKey();
    if (m_services.installer.isEmpty()) {
        // The ".." is resolved in the text alone: "/opt/Pelko Converter.app/bin" gives "/opt/Pelko
        // Converter.app/libexec/pelko-converter/pelko-update-install".
        m_services.installer = QDir::cleanPath(m_services.executableFolder + u'/' +
                                               QLatin1String(UpdateInstaller::installerPath));
    }
    if (m_services.restart.isEmpty())
        m_services.restart = QCoreApplication::applicationFilePath();
    if (m_services.processId == 0)
        m_services.processId = QCoreApplication::applicationPid();
    if (!m_services.startDetached) {
        // A lambda, because QProcess::startDetached is overloaded and its static form takes
        // further parameters.
        m_services.startDetached = [](const QString &program, const QStringList &arguments) {
            return QProcess::startDetached(program, arguments);
        };
    }
    if (!m_services.quit)
        m_services.quit = [] { QCoreApplication::quit(); };
}

UpdateManager::~UpdateManager()
{
    // Before the pool waits for its work: quitting during a download or an install ends
    // it at once.
    stopIfRunning(m_checkStop);
    stopIfRunning(m_downloadStop);
    stopIfRunning(m_installStop);
}

void UpdateManager::setState(const UpdateState &state)
{
    // An equal state sends no signal, so repeated progress with the same figures does not refresh
    // the panel.
    if (m_state == state)
        return;
    // Stored before the signal, as its receivers read the new state back through the getters.
    m_state = state;
    Q_EMIT stateChanged();
}

UpdateManager::StateCase UpdateManager::stateCase() const
{
    // The cast below needs both enums to number their cases alike. This checks two of them at
    // compile time; a case added or moved has to change in both enums.
    static_assert(int(StateCase::Available) == int(UpdateState::Case::available) &&
                  int(StateCase::Installing) == int(UpdateState::Case::installing));
    return static_cast<StateCase>(m_state.kind);
}

QString UpdateManager::updateVersion() const
{
    // The version belongs to the available case alone; in other cases the getter gives an empty
    // text. The getters below follow the same rule for their own case.
    return m_state.kind == UpdateState::Case::available ? m_state.update.version : QString();
}

double UpdateManager::progress() const
{
    return m_state.kind == UpdateState::Case::downloading ? m_state.progress : 0;
}

QString UpdateManager::downloadLine() const
{
    return m_state.kind == UpdateState::Case::downloading ? downloadProgressLine(m_state)
                                                          : QString();
}

QString UpdateManager::failureMessage() const
{
    return m_state.kind == UpdateState::Case::failed ? m_state.message : QString();
}

QString UpdateManager::userAgent() const
{
    return QStringLiteral("Mozilla/5.0 (X11; Linux %1) AppleWebKit/605.1.15 (KHTML, like Gecko) "
                          "PelkoConverter/%2")
        .arg(machineArchitecture(), m_currentVersion);
}

void UpdateManager::applicationStarted()
{
    // First, since an installer may be waiting to hear that this start succeeded.
    UpdateInstaller::confirmStart();
    UpdateInstaller::removeStaleFiles(m_services.temporaryFolder);
    // Taking the report also removes it, so a failure is shown at one start and takes the place of
    // that start's check.
    const QString reason = UpdateInstaller::takeFailureReport(failureReport());
    if (!reason.isEmpty()) {
        setState(UpdateState::failed(reason));
        Q_EMIT showPanelRequested();
        return;
    }
    checkForUpdates(false);
}

QString UpdateManager::failureReport() const
{
    if (!m_services.failureReport.isEmpty())
        return m_services.failureReport;
    return QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) +
           QStringLiteral("/update-failure.txt");
}

void UpdateManager::checkForUpdates(bool isManual)
{
    // A token in m_checkStop means a check is running, and a second request is dropped, a manual
    // one too.
    if (m_checkStop)
        return;
    setChecking(std::make_shared<CancelToken>());
    if (isManual) {
        setState(UpdateState::checking());
        Q_EMIT showPanelRequested();
    }
    // The returned task is dropped, but the check goes on: a QCoro task starts when called and
    // does not end with its handle.
    runCheck(isManual, m_checkStop);
}

QCoro::Task<> UpdateManager::runCheck(bool isManual, std::shared_ptr<CancelToken> stop)
{
    QElapsedTimer started;
    started.start();
    QCoro::Task<UpdateCheck::Outcome> asking = UpdateCheck::ask(
        UpdateCheck::Request{
            .sites = m_services.sites,
            .limits = m_services.limits,
            .currentVersion = m_currentVersion,
            .userAgent = userAgent().toUtf8(),
        },
        &m_work, stop);
    const UpdateCheck::Outcome outcome = co_await asking;

    if (isManual && !stop->isStopped()) {
        // Keeps a manual check visible for a minimum time. If the minimum were 500 ms and the
        // answer came after 200, the timer would run for 300; after 600 there would be no wait.
        const auto remaining = minimumManualCheck - std::chrono::milliseconds(started.elapsed());
        if (remaining.count() > 0) {
            QTimer wait;
            wait.setTimerType(Qt::PreciseTimer);
            wait.setSingleShot(true);
            // A stop restarts the timer at zero, so the coroutine wakes at the next turn of the
            // event loop instead of sleeping out the rest. With the timer as context, the
            // connection ends when the timer does.
            QObject::connect(stop.get(), &CancelToken::stopped, &wait, [&wait] { wait.start(0); });
            wait.start(remaining);
            // Awaited as a timer: qCoro() on QTimer::timeout would pass a null reference
            // for the signal's private tag.
            co_await wait;
        }
    }
    // The manager stops its steps before it goes.
    if (stop->isStopped())
        co_return;
    // Without a preference store no version counts as skipped.
    const std::optional<QVariant> skipped =
        m_services.preferences
            ? m_services.preferences->value(QString::fromLatin1(ignoredVersionKey))
            : std::nullopt;
    if (const std::optional<UpdateState> shown =
            UpdateCheck::shownState(outcome, isManual, skipped ? skipped->toString() : QString())) {
        setState(*shown);
        Q_EMIT showPanelRequested();
    }
    // Last, so a check requested by a receiver of the signals above is still turned away.
    setChecking(nullptr);
}

void UpdateManager::setChecking(std::shared_ptr<CancelToken> stop)
{
    // Worked out before the move below. The signal goes out only when the token changes between
    // null and set, which is what "checking" means here.
    const bool changed = (m_checkStop == nullptr) != (stop == nullptr);
    m_checkStop = std::move(stop);
    if (changed)
        Q_EMIT isCheckingChanged();
}

void UpdateManager::returnToIdle()
{
    // Stops a download only; a check or an install step under way carries on.
    cancelDownload();
    setState(UpdateState::idle());
    Q_EMIT closePanelRequested();
}

void UpdateManager::skipVersion(const QString &version)
{
    // Stored under the key that runCheck() reads when it decides what to show.
    if (m_services.preferences)
        m_services.preferences->setValue(QString::fromLatin1(ignoredVersionKey), version);
    returnToIdle();
}

void UpdateManager::dismiss()
{
    returnToIdle();
}

void UpdateManager::openDownload(const UpdateInfo &update)
{
    // Only an address on the update site goes to the browser: a link from the page never
    // starts a program, opens a local file or sends the user to another host.
    if (m_services.openInBrowser) {
        m_services.openInBrowser(m_services.sites.allows(update.downloadURL)
                                     ? update.downloadURL
                                     : m_services.sites.downloadsFolder());
    }
    // Must stay last: `update` may refer to the one inside m_state, which this call replaces.
    returnToIdle();
}

void UpdateManager::openDownload()
{
    if (m_state.kind == UpdateState::Case::available)
        openDownload(m_state.update);
}

QString UpdateManager::installTarget() const
{
    const QDir folder(m_services.executableFolder);
    // "/opt/Pelko Converter.app/bin" gives its parent, the bundle. A folder such as
    // "/home/user/build" is taken as it is and, not ending in ".app", leads to the fallback
    // target.
    return UpdateInstaller::targetFor(folder.dirName() == u"bin"
                                          ? QDir::cleanPath(folder.absoluteFilePath(u".."_qs))
                                          : folder.absolutePath());
}

bool UpdateManager::isInstalledByPackageManager() const
{
    // The closing slash keeps a folder such as "/usrlocal" from matching, while "/usr/bin" and
    // "/usr/local/bin" both do.
    return QDir::cleanPath(m_services.executableFolder).startsWith(u"/usr/"_qs);
}

bool UpdateManager::installsUpdates() const
{
    return !isInstalledByPackageManager() && !m_services.publicKey.isEmpty();
}

void UpdateManager::startAutoUpdate()
{
    // A copy: the state it lives in is replaced at once.
    if (m_state.kind == UpdateState::Case::available)
        startAutoUpdate(UpdateInfo(m_state.update));
}

void UpdateManager::startAutoUpdate(const UpdateInfo &update)
{
    if (!installsUpdates()) {
        openDownload(update);
        return;
    }
    // The old download is stopped before the new token is stored, so it ends at its own stop check
    // and leaves the new one alone.
    cancelDownload();
    // Set before the download starts, because downloadProgressed() ignores progress in any other
    // state.
    setState(UpdateState::downloading(0, QStringLiteral("..."), QStringLiteral("0 B")));
    m_downloadStop = std::make_shared<CancelToken>();
    runDownload(update, m_downloadStop);
}

// Takes its arguments by value, since the coroutine outlives the caller's variables across its
// wait. The delegate lives in the coroutine too, and its connection ends with it.
QCoro::Task<> UpdateManager::runDownload(UpdateInfo update, std::shared_ptr<CancelToken> stop)
{
    UpdateDownloadDelegate delegate;
    connect(&delegate, &UpdateDownloadDelegate::progressed, this,
            &UpdateManager::downloadProgressed);
    QCoro::Task<UpdateDownloadDelegate::Outcome> downloading = delegate.download(
        UpdateDownloadDelegate::Request{.address = update.downloadURL,
                                        .userAgent = userAgent().toUtf8(),
                                        .sites = m_services.sites,
                                        .temporaryFolder = m_services.temporaryFolder,
                                        .limits = m_services.limits},
        stop);
    const UpdateDownloadDelegate::Outcome outcome = co_await downloading;
    // Cancelled without a word, or the manager is going.
    if (stop->isStopped())
        co_return;
    // Only after the stop check: a stopped download may find the token of its successor here.
    m_downloadStop.reset();
    if (outcome.error)
        setState(UpdateState::failed(QStringLiteral("Download error: ") + *outcome.error));
    else if (!outcome.location)
        setState(UpdateState::failed(QStringLiteral("Downloaded update package was not found.")));
    else
        installAndRelaunch(*outcome.location, update.version);
}

void UpdateManager::cancelDownload()
{
    // The member is emptied before the stop is signalled, so whatever the signal runs already
    // finds no download. With none under way this does nothing.
    stopIfRunning(std::exchange(m_downloadStop, nullptr));
}

void UpdateManager::downloadProgressed(double fraction, qint64 expected, qint64 written)
{
    // Progress that arrives after the state has moved on must not bring the downloading state
    // back.
    if (m_state.kind != UpdateState::Case::downloading)
        return;
    setState(UpdateState::downloading(
        fraction, expected < 1 ? QStringLiteral("...") : Labels::byteCount(expected),
        Labels::byteCount(written)));
}

QCoro::Task<> UpdateManager::installAndRelaunch(QString downloadedPackage, QString version)
{
    setState(UpdateState::installing());
    UpdateInstaller::Plan plan{
        .handOver = {},
        .passKey = m_passKey,
        .temporaryFolder = m_services.temporaryFolder,
        .limits = m_services.limits,
        .startDetached = m_services.startDetached,
    };
    plan.handOver.processId = m_services.processId;
    plan.handOver.package = downloadedPackage;
    plan.handOver.target = installTarget();
    plan.handOver.offeredVersion = version;
    plan.handOver.runningVersion = m_currentVersion;
    plan.handOver.report = failureReport();
    plan.handOver.restart = m_services.restart;
    plan.handOver.installer = m_services.installer;
    plan.handOver.publicKey = m_services.publicKey;
    // A newer package supersedes one still being checked.
    stopIfRunning(m_installStop);
    // The local copy keeps this step tied to its own token after a newer install has replaced the
    // member.
    const std::shared_ptr<CancelToken> stop = m_installStop = std::make_shared<CancelToken>();
    QCoro::Task<UpdateInstaller::Outcome> installing =
        UpdateInstaller::installAndRelaunch(std::move(plan), &m_work, stop);
    const UpdateInstaller::Outcome outcome = co_await installing;
    // The manager is going.
    if (stop->isStopped())
        co_return;
    m_installStop.reset();
    // Without a conversionsRunning callback nothing is taken to be running, and the application
    // quits at once.
    if (outcome.handedOver && m_services.conversionsRunning && m_services.conversionsRunning()) {
        // Quitting now would cut the conversions off; the installer waits for the quit.
        qCDebug(lcUpdate) << "update handed over; quitting when the conversions end";
        setState(UpdateState::installing(/*waitingForConversions=*/true));
    } else if (outcome.handedOver)
        m_services.quit();
    else
        setState(UpdateState::failed(outcome.failure));
}

void UpdateManager::conversionsEnded()
{
    if (!m_state.waitingForConversions)
        return;
    // Leaves the waiting state before quitting, so a second call returns early instead of quitting
    // again.
    setState(UpdateState::installing());
    m_services.quit();
}

} // namespace pelko
