#include "updates/UpdateManager.h"

#include "platform/PreferenceStore.h"
#include "updates/UpdateChecker.h"

#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QStringDecoder>
#include <QTimer>

#include <QCoroSignal>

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
            auto waited = qCoro(&wait, &QTimer::timeout);
            co_await waited;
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

} // namespace pelko
