#include "updates/UpdateManager.h"

#include "platform/PreferenceStore.h"
#include "state/AppState.h"
#include "updates/BundleSignature.h"
#include "updates/UpdateChecker.h"
#include "updates/UpdateDownloadDelegate.h"
#include "updates/UpdateInstaller.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFutureWatcher>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>
#include <QStringDecoder>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoroSignal>
#include <QCoroTimer>

#include <sys/utsname.h>

#include <memory>

namespace pelko {

namespace {

QString machineArchitecture()
{
    utsname names{};
    if (uname(&names) == 0)
        return QString::fromLatin1(names.machine);
    return QStringLiteral("x86_64");
}

// Strict UTF-8. ASCII, the fallback of other platforms, is a subset of it, so a
// document that fails here would fail as ASCII too.
std::optional<QString> decodedDocument(const QByteArray &body)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(body);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

} // namespace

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
    if (m_services.publicKey.isEmpty())
        m_services.publicKey = BundleSignature::builtInPublicKey();
    if (m_services.processId == 0)
        m_services.processId = QCoreApplication::applicationPid();
    if (!m_services.startDetached) {
        m_services.startDetached = [](const QString &program, const QStringList &arguments) {
            return QProcess::startDetached(program, arguments);
        };
    }
    if (!m_services.quit)
        m_services.quit = [] { QCoreApplication::quit(); };
}

void UpdateManager::setState(const UpdateState &state)
{
    if (m_state == state)
        return;
    m_state = state;
    Q_EMIT stateChanged();
}

UpdateManager::StateCase UpdateManager::stateCase() const
{
    static_assert(int(StateCase::Available) == int(UpdateState::Case::available) &&
                  int(StateCase::Installing) == int(UpdateState::Case::installing));
    return static_cast<StateCase>(m_state.kind);
}

QString UpdateManager::updateVersion() const
{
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

void UpdateManager::checkForUpdates(bool isManual)
{
    if (m_isChecking)
        return;
    setChecking(true);
    if (isManual) {
        setState(UpdateState::checking());
        Q_EMIT showPanelRequested();
    }
    runCheck(isManual);
}

QCoro::Task<> UpdateManager::runCheck(bool isManual)
{
    QPointer self(this);
    QElapsedTimer started;
    started.start();
    const QList<UpdateSites::Candidate> candidates = m_services.sites.candidates();
    const QString currentVersion = m_currentVersion;
    const QByteArray agent = userAgent().toUtf8();

    // One client per check, owned here, so nothing from a previous check is reused and a
    // reply still finishes if the manager is gone.
    QNetworkAccessManager client;
    std::optional<UpdateInfo> found;
    bool documentRead = false;
    QString lastError;
    for (const UpdateSites::Candidate &candidate : candidates) {
        QNetworkRequest request(candidate.address);
        request.setTransferTimeout(int(requestTimeout.count()));
        request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                             QNetworkRequest::AlwaysNetwork);
        request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
        request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
        request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
        request.setRawHeader("User-Agent", agent);

        const std::unique_ptr<QNetworkReply> reply(client.get(request));
        QTimer::singleShot(resourceTimeout, reply.get(), [r = reply.get()] { r->abort(); });
        auto finished = qCoro(reply.get(), &QNetworkReply::finished);
        co_await finished;

        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (!status.isValid()) {
            // Only the two time-outs abort a reply.
            if (reply->error() == QNetworkReply::OperationCanceledError)
                lastError = QStringLiteral("The request timed out.");
            else if (reply->error() != QNetworkReply::NoError)
                lastError = reply->errorString();
            continue;
        }
        if (status.toInt() < 200 || status.toInt() > 299)
            continue;
        const std::optional<QString> text = decodedDocument(reply->readAll());
        if (!text)
            continue;
        documentRead = true;
        found = UpdateChecker::extractNewerVersion(*text, currentVersion, candidate.linkBase);
        break;
    }

    if (isManual) {
        const auto remaining = minimumManualCheck - std::chrono::milliseconds(started.elapsed());
        if (remaining.count() > 0) {
            QTimer wait;
            wait.setTimerType(Qt::PreciseTimer);
            wait.setSingleShot(true);
            wait.start(remaining);
            // Awaited as a timer: qCoro() on QTimer::timeout would pass a null reference
            // for the signal's private tag.
            co_await wait;
        }
    }
    if (self)
        self->finishCheck(isManual, found, documentRead, lastError);
}

void UpdateManager::finishCheck(bool isManual, const std::optional<UpdateInfo> &found,
                                bool documentRead, const QString &lastError)
{
    if (found) {
        const std::optional<QVariant> skipped =
            m_services.preferences
                ? m_services.preferences->value(QString::fromLatin1(ignoredVersionKey))
                : std::nullopt;
        if (isManual || !skipped || skipped->toString() != found->version) {
            setState(UpdateState::available(*found));
            Q_EMIT showPanelRequested();
        }
    } else if (isManual) {
        setState(documentRead ? UpdateState::upToDate()
                              : UpdateState::failed(
                                    lastError.isEmpty()
                                        ? QStringLiteral("Could not connect to update server.")
                                        : lastError));
        Q_EMIT showPanelRequested();
    }
    setChecking(false);
}

void UpdateManager::setChecking(bool checking)
{
    if (m_isChecking == checking)
        return;
    m_isChecking = checking;
    Q_EMIT isCheckingChanged();
}

void UpdateManager::returnToIdle()
{
    cancelDownload();
    setState(UpdateState::idle());
    Q_EMIT closePanelRequested();
}

void UpdateManager::skipVersion(const QString &version)
{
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
    // Only a web address goes to the browser: a link from the site never starts a
    // program or opens a local file.
    const QString scheme = update.downloadURL.scheme();
    if (m_services.openInBrowser && (scheme == u"https" || scheme == u"http"))
        m_services.openInBrowser(update.downloadURL);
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
    return UpdateInstaller::targetFor(folder.dirName() == u"bin"
                                          ? QDir::cleanPath(folder.absoluteFilePath(u".."_qs))
                                          : folder.absolutePath());
}

bool UpdateManager::isInstalledByPackageManager() const
{
    return QDir::cleanPath(m_services.executableFolder).startsWith(u"/usr/"_qs);
}

void UpdateManager::startAutoUpdate()
{
    // A copy: the state it lives in is replaced at once.
    if (m_state.kind == UpdateState::Case::available)
        startAutoUpdate(UpdateInfo(m_state.update));
}

void UpdateManager::startAutoUpdate(const UpdateInfo &update)
{
    if (isInstalledByPackageManager()) {
        openDownload(update);
        return;
    }
    cancelDownload();
    setState(UpdateState::downloading(0, QStringLiteral("..."), QStringLiteral("0 B")));

    auto *session = new QNetworkAccessManager(this);
    auto *delegate = new UpdateDownloadDelegate(m_services.temporaryFolder, session);
    // The handlers run on the next turn of the event loop, and not at all once the
    // manager is gone.
    QPointer self(this);
    delegate->onProgress = [self](double fraction, qint64 expected, qint64 written) {
        QMetaObject::invokeMethod(
            self,
            [self, fraction, expected, written] {
                self->downloadProgressed(fraction, expected, written);
            },
            Qt::QueuedConnection);
    };
    delegate->onComplete = [self, session](std::optional<QString> location,
                                           std::optional<QString> error) {
        QMetaObject::invokeMethod(
            self,
            [self, session, location, error] { self->downloadCompleted(session, location, error); },
            Qt::QueuedConnection);
    };
    m_currentDownloadSession = session;

    QNetworkRequest request(update.downloadURL);
    request.setTransferTimeout(60000);
    request.setRawHeader("User-Agent", userAgent().toUtf8());
    m_downloadTask = session->get(request);
    delegate->follow(m_downloadTask);
}

void UpdateManager::cancelDownload()
{
    if (m_downloadTask) {
        // Cut off first, so the abort reports nothing.
        m_downloadTask->disconnect();
        m_downloadTask->abort();
    }
    if (m_currentDownloadSession)
        m_currentDownloadSession->deleteLater();
    m_downloadTask = nullptr;
    m_currentDownloadSession = nullptr;
}

void UpdateManager::downloadProgressed(double fraction, qint64 expected, qint64 written)
{
    if (m_state.kind != UpdateState::Case::downloading)
        return;
    setState(UpdateState::downloading(
        fraction, expected < 1 ? QStringLiteral("...") : QueueStore::byteCountLabel(expected),
        QueueStore::byteCountLabel(written)));
}

void UpdateManager::downloadCompleted(const QObject *session,
                                      const std::optional<QString> &location,
                                      const std::optional<QString> &error)
{
    // An outcome of a download cancelled since is not this download's.
    if (session != m_currentDownloadSession) {
        if (location)
            QFile::remove(*location);
        return;
    }
    m_currentDownloadSession->deleteLater();
    m_downloadTask = nullptr;
    m_currentDownloadSession = nullptr;
    if (error)
        setState(UpdateState::failed(QStringLiteral("Download error: ") + *error));
    else if (!location)
        setState(UpdateState::failed(QStringLiteral("Downloaded update package was not found.")));
    else
        installAndRelaunch(*location);
}

void UpdateManager::installAndRelaunch(const QString &downloadedPackage)
{
    setState(UpdateState::installing());
    const UpdateInstaller::Plan plan{
        .package = downloadedPackage,
        .temporaryFolder = m_services.temporaryFolder,
        .publicKey = m_services.publicKey,
        .target = installTarget(),
        .processId = m_services.processId,
        .startDetached = m_services.startDetached,
    };
    auto *watcher = new QFutureWatcher<UpdateInstaller::Outcome>(this);
    connect(watcher, &QFutureWatcher<UpdateInstaller::Outcome>::finished, this, [this, watcher] {
        const UpdateInstaller::Outcome outcome = watcher->result();
        watcher->deleteLater();
        if (outcome.handedOver)
            m_services.quit();
        else
            setState(UpdateState::failed(outcome.failure));
    });
    watcher->setFuture(QtConcurrent::run(&UpdateInstaller::installAndRelaunch, plan));
}

} // namespace pelko
