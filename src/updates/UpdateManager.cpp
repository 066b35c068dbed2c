/*
 * Carries an update from the check of the site to the hand-over to the installer, and keeps the
 * one state the panel reads. A check is a coroutine that tries the candidate pages in turn, has a
 * page parsed on the private thread pool and ends in finishCheck. A download runs under its own
 * network session, whose reports are queued back to the manager; the session pointer tells a
 * current outcome from a cancelled one. A finished package goes to the same pool for unpacking and
 * verification, and the outcome either quits the application, waits for conversions or becomes a
 * failure text.
 */
#include "updates/UpdateManager.h"

#include "model/Logging.h"
#include "platform/PreferenceStore.h"
#include "state/AppState.h"
#include "updates/BundleInstaller.h"
#include "updates/BundleSignature.h"
#include "updates/InstallerHandOver.h"
#include "updates/UpdateChecker.h"
#include "updates/UpdateDownloadDelegate.h"
#include "updates/UpdateInstaller.h"
#include "updates/UpdateRequests.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFutureWatcher>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoroFuture>
#include <QCoroSignal>
#include <QCoroTimer>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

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
    // Stateless makes a sequence cut off at the end an error instead of holding it back for more
    // input: a body ending in the lone byte 0xC3 is refused.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(body);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

struct ParsedDocument {
    // Separates a page that was read but names nothing newer from one that could not be read;
    // runCheck goes on to the next candidate only for the latter.
    bool decoded = false;
    std::optional<UpdateInfo> found;
};

// On the thread pool: a page of a few megabytes takes a moment even in linear time.
ParsedDocument parsedDocument(const QByteArray &body, const QString &currentVersion,
                              const QUrl &linkBase)
{
    const std::optional<QString> text = decodedDocument(body);
    if (!text)
        return {};
    return {true, UpdateChecker::extractNewerVersion(*text, currentVersion, linkBase)};
}

QString notAllowed(const QUrl &address)
{
    return QStringLiteral("The address %1 is not on the update site.")
        .arg(address.toDisplayString());
}

// Deleted on the next turn of the event loop, as a reply may still be inside the signal
// that finished it; cut off first, as its handlers refer to the step that asked for it.
struct LaterDeleter {
    void operator()(QObject *object) const
    {
        object->disconnect();
        object->deleteLater();
    }
};

// A new version started by the installer holds this descriptor open until it is up; a
// child that inherited it would keep the installer from seeing a start that failed.
[[maybe_unused]] const bool readyDescriptorClosedOnExec = [] {
    // Runs as a static initialiser, normally ahead of main() and of any child it starts.
    // Descriptors 0 to 2 are left alone, so an unset or non-numeric variable, or a value of 1,
    // changes nothing.
    bool ok = false;
    const int descriptor = qEnvironmentVariableIntValue(InstallerHandOver::readyVariable, &ok);
    if (ok && descriptor > STDERR_FILENO)
        ::fcntl(descriptor, F_SETFD, FD_CLOEXEC);
    return ok;
}();

} // namespace

// Replaces most empty services with their defaults, so that later code can use them without a
// test. The preferences, openInBrowser and conversionsRunning may stay unset and are tested where
// they are used. m_services is declared before m_currentVersion, so the initialiser reads the
// version already moved in.
UpdateManager::UpdateManager(UpdateServices services, QObject *parent)
    : QObject(parent)
    , m_services(std::move(services))
    , m_currentVersion(m_services.currentVersion.isEmpty() ? QString::fromLatin1(fallbackVersion)
                                                           : m_services.currentVersion)
{
    // Has to precede the installer's default path, which is built from this folder.
    if (m_services.executableFolder.isEmpty())
        m_services.executableFolder = QCoreApplication::applicationDirPath();
    if (m_services.temporaryFolder.isEmpty())
        m_services.temporaryFolder = QDir::tempPath();
    // A key given here is the one tests sign with; the installer has to be told it too.
    m_passKey = !m_services.publicKey.isEmpty();
    // m_passKey must be set before this: once the built-in key is filled in, it can no longer be
    // told from a given one.
    if (m_services.publicKey.isEmpty())
        m_services.publicKey = BundleSignature::builtInPublicKey();
    // With the executable in "/opt/Pelko Converter.app/bin", this becomes "/opt/Pelko
    // Converter.app/libexec/pelko-converter/pelko-update-install", as cleanPath() folds the "..".
    if (m_services.installer.isEmpty()) {
        m_services.installer = QDir::cleanPath(m_services.executableFolder + u'/' +
                                               QLatin1String(UpdateInstaller::installerPath));
    }
    if (m_services.restart.isEmpty())
        m_services.restart = QCoreApplication::applicationFilePath();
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
    // An equal state emits nothing, so repeated progress with the same figures does not wake the
    // panel's bindings.
    if (m_state == state)
        return;
    m_state = state;
    Q_EMIT stateChanged();
}

UpdateManager::StateCase UpdateManager::stateCase() const
{
    // The cast needs both enums to list their cases in the same order. The assertion compares the
    // two ends, so a change of order between them has to be made in both by hand.
    static_assert(int(StateCase::Available) == int(UpdateState::Case::available) &&
                  int(StateCase::Installing) == int(UpdateState::Case::installing));
    return static_cast<StateCase>(m_state.kind);
}

QString UpdateManager::updateVersion() const
{
    // Empty outside its own state, so that QML can bind to it at any time; progress, downloadLine
    // and failureMessage keep the same rule with 0 or an empty text.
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
    // One arg() call fills both places at once, so a "%2" inside the first value would not be
    // replaced. Version 1.5.1 on x86_64 gives "Linux x86_64" and "PelkoConverter/1.5.1".
    return QStringLiteral("Mozilla/5.0 (X11; Linux %1) AppleWebKit/605.1.15 (KHTML, like Gecko) "
                          "PelkoConverter/%2")
        .arg(machineArchitecture(), m_currentVersion);
}

void UpdateManager::applicationStarted()
{
    bool ok = false;
    const int ready = qEnvironmentVariableIntValue(InstallerHandOver::readyVariable, &ok);
    // Removed so that programs started later do not inherit it, and so that a second call does not
    // write to a descriptor number that is closed by then.
    qunsetenv(InstallerHandOver::readyVariable);
    if (ok && ready > STDERR_FILENO) {
        // The byte is what marks a start that succeeded: a process that dies earlier also closes
        // the descriptor, but without writing to it.
        const char up = 1;
        [[maybe_unused]] const ssize_t written = ::write(ready, &up, 1);
        ::close(ready);
    }
    removeStaleFiles();

    QFile report(failureReport());
    if (report.open(QIODevice::ReadOnly)) {
        // At most 4096 bytes are read, and the report is deleted at once so that the reason
        // appears at one start only. With a reason to show, the automatic check is left out, so
        // its result cannot replace the message; a blank report is deleted and the check goes
        // ahead.
        const QString reason = QString::fromUtf8(report.read(4096)).trimmed();
        report.remove();
        if (!reason.isEmpty()) {
            setState(UpdateState::failed(reason));
            Q_EMIT showPanelRequested();
            return;
        }
    }
    checkForUpdates(false);
}

QString UpdateManager::failureReport() const
{
    // applicationStarted reads this path and installAndRelaunch hands it to the installer, so both
    // must get it from here to meet at the same file across a restart.
    if (!m_services.failureReport.isEmpty())
        return m_services.failureReport;
    return QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) +
           QStringLiteral("/update-failure.txt");
}

void UpdateManager::removeStaleFiles() const
{
    const QDir folder(m_services.temporaryFolder);
    const QStringList stale = folder.entryList(
        {QLatin1String(UpdateInstaller::namePrefix) + u'*',
         QLatin1String(UpdateDownloadDelegate::partPrefix) + u'*'},
        QDir::Dirs | QDir::Files | QDir::Hidden | QDir::NoSymLinks | QDir::NoDotAndDotDot);
    for (const QString &name : stale) {
        const QString path = folder.filePath(name);
        struct stat status {};
        // lstat() describes the entry itself, not what a link points to. Entries of other users,
        // which a shared temporary folder can hold under the same prefixes, are passed over.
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

void UpdateManager::checkForUpdates(bool isManual)
{
    if (m_isChecking)
        return;
    // Raised before runCheck, which runs straight on to its first wait. An automatic check with no
    // allowed candidate even reaches finishCheck, which lowers the flag again, inside this call.
    setChecking(true);
    if (isManual) {
        setState(UpdateState::checking());
        Q_EMIT showPanelRequested();
    }
    runCheck(isManual);
}

QCoro::Task<> UpdateManager::runCheck(bool isManual)
{
    // The manager may be destroyed during a wait; finishCheck at the end is then left out.
    QPointer self(this);
    QElapsedTimer started;
    started.start();
    // These copies live in the coroutine's frame and stay readable across the waits, whatever
    // happens to the manager.
    const UpdateSites sites = m_services.sites;
    const UpdateLimits limits = m_services.limits;
    const QString currentVersion = m_currentVersion;
    const QByteArray agent = userAgent().toUtf8();
    const auto allowed = [sites](const QUrl &address) { return sites.allows(address); };

    // One client per check, owned here, so nothing from a previous check is reused and a
    // reply still finishes if the manager is gone.
    QNetworkAccessManager client;
    std::optional<UpdateInfo> found;
    bool documentRead = false;
    QString lastError;
    // The first page that arrives whole and decodes ends the loop, even if it names no newer
    // version; later candidates only stand in for failures. A status such as 404 or an undecodable
    // page moves on without touching lastError, so the text of an earlier candidate can remain.
    for (const UpdateSites::Candidate &candidate : sites.candidates()) {
        if (!allowed(candidate.address))
            continue;
        const std::unique_ptr<QNetworkReply, LaterDeleter> reply(
            client.get(UpdateRequests::request(candidate.address, agent, limits.requestTimeout)));
        // Shared by reference with the reply's handlers. It lives in the coroutine's frame, so the
        // reference holds while the loop waits for the reply.
        std::optional<QString> refusal;
        UpdateRequests::guardRedirects(reply.get(), allowed, [&refusal](const QUrl &address) {
            refusal = QStringLiteral("The update page was redirected to an address that is not "
                                     "allowed: %1")
                          .arg(address.toDisplayString());
        });
        // A page, not a package: a longer one is not read to its end.
        connect(reply.get(), &QNetworkReply::downloadProgress, reply.get(),
                [r = reply.get(), &refusal, limits](qint64 received, qint64 total) {
                    // An unknown length is reported as -1 and passes the second test, which leaves
                    // the received count as the bound. With the default of 4 MiB, a page announced
                    // as 5 MiB is refused at the first report. A refusal already noted, such as a
                    // redirect, is kept.
                    if (refusal || (received <= limits.pageBytes && total <= limits.pageBytes))
                        return;
                    refusal = QStringLiteral("The update page is larger than %1.")
                                  .arg(QueueStore::byteCountLabel(limits.pageBytes));
                    UpdateRequests::abortSoon(r);
                });
        // Bounds the whole transfer, where the request's own time-out bounds silence: a page that
        // trickles in every few seconds never meets the 8-second limit but is ended here after 12.
        // The reply is the timer's context, so the call is dropped with it.
        QTimer::singleShot(limits.resourceTimeout, reply.get(),
                           [r = reply.get()] { UpdateRequests::abortSoon(r); });
        auto finished = qCoro(reply.get(), &QNetworkReply::finished);
        co_await finished;

        // Comes before the error test, where a reply aborted for its size would be taken for a
        // time-out.
        if (refusal) {
            lastError = *refusal;
            continue;
        }
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (status.isValid() && (status.toInt() < 200 || status.toInt() > 299))
            continue;
        // After a good status too: a page cut short by a time-out, an abort or a closed
        // connection is not the page.
        if (reply->error() != QNetworkReply::NoError || !status.isValid()) {
            // Only the two time-outs abort a reply.
            if (reply->error() == QNetworkReply::OperationCanceledError)
                lastError = QStringLiteral("The request timed out.");
            else if (reply->error() != QNetworkReply::NoError)
                lastError = reply->errorString();
            continue;
        }
        const QByteArray body = reply->readAll();
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        // Catches a short page that arrived without a reported error: 1000 bytes announced and 600
        // received is not parsed. Without an announced length there is nothing to compare.
        if (length.isValid() && length.toLongLong() != body.size()) {
            lastError = QStringLiteral("The update page ended early.");
            continue;
        }
        // QtConcurrent::run keeps its own copies of the arguments, so the references
        // parsedDocument takes do not point into this frame.
        auto parsing =
            QtConcurrent::run(&m_work, parsedDocument, body, currentVersion, candidate.linkBase);
        const ParsedDocument parsed = co_await parsing;
        if (!parsed.decoded)
            continue;
        // Lets a manual check report "up to date" when nothing was found, instead of a failure.
        documentRead = true;
        found = parsed.found;
        break;
    }

    if (isManual) {
        // A manual check lasts at least 500 ms: one that took 180 ms waits another 320, one that
        // took 700 does not wait.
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
    // A manual check always ends in a new state and shows the panel. An automatic one that fails,
    // or finds nothing newer, leaves the state as it was.
    if (found) {
        const std::optional<QVariant> skipped =
            m_services.preferences
                ? m_services.preferences->value(QString::fromLatin1(ignoredVersionKey))
                : std::nullopt;
        // Only the exact version skipped stays silent: after skipping 1.6.0, an automatic check
        // still offers 1.6.1. Without a preference store nothing counts as skipped.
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
    // Lowered last, so a check requested by a handler of the signals above is still dropped as
    // overlapping.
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
    // Reports already queued by the download do no harm after this: downloadProgressed ignores
    // them in the idle state, and downloadCompleted deletes a package that no longer has a
    // session.
    cancelDownload();
    setState(UpdateState::idle());
    Q_EMIT closePanelRequested();
}

void UpdateManager::skipVersion(const QString &version)
{
    // One version is remembered at a time; skipping another replaces it.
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
    // Has to stay last: `update` may refer to the copy inside m_state, which this replaces.
    returnToIdle();
}

void UpdateManager::openDownload()
{
    if (m_state.kind == UpdateState::Case::available)
        openDownload(m_state.update);
}

QString UpdateManager::installTarget() const
{
    // "/opt/Pelko Converter.app/bin" gives the bundle folder above it; a build folder such as
    // "/home/me/build" has no ".app" ending and gets the fallback target.
    const QDir folder(m_services.executableFolder);
    return UpdateInstaller::targetFor(folder.dirName() == u"bin"
                                          ? QDir::cleanPath(folder.absoluteFilePath(u".."_qs))
                                          : folder.absolutePath());
}

bool UpdateManager::isInstalledByPackageManager() const
{
    // The closing slash keeps a folder like "/usrdata" out, while "/usr/bin" and also
    // "/usr/local/bin" count as the package manager's.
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
    // A new start replaces a running download, so at most one session is current.
    cancelDownload();
    if (!m_services.sites.allows(update.downloadURL)) {
        setState(UpdateState::failed(QStringLiteral("Download error: ") +
                                     notAllowed(update.downloadURL)));
        return;
    }
    // Set before the request starts, because downloadProgressed ignores reports in any other
    // state.
    setState(UpdateState::downloading(0, QStringLiteral("..."), QStringLiteral("0 B")));

    auto *session = new QNetworkAccessManager(this);
    const UpdateSites sites = m_services.sites;
    auto *delegate = new UpdateDownloadDelegate(
        m_services.temporaryFolder, m_services.limits.downloadBytes,
        [sites](const QUrl &address) { return sites.allows(address); }, session);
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
    // The session goes along only to be compared with the current one. The offered version is
    // copied, as the state that held it has been replaced by the time the package is complete.
    delegate->onComplete = [self, session, version = update.version](
                               std::optional<QString> location, std::optional<QString> error) {
        QMetaObject::invokeMethod(
            self,
            [self, session, location, error, version] {
                self->downloadCompleted(session, location, error, version);
            },
            Qt::QueuedConnection);
    };
    m_currentDownloadSession = session;

    // Only silence is timed here, so a slow but steady download may take as long as it needs; its
    // size is bounded by the downloadBytes given to the delegate.
    m_downloadTask = session->get(UpdateRequests::request(update.downloadURL, userAgent().toUtf8(),
                                                          m_services.limits.downloadStallTimeout));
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
    // Cleared at once rather than when the objects are deleted: isDownloading() turns false now,
    // and a late outcome no longer matches the current session.
    m_downloadTask = nullptr;
    m_currentDownloadSession = nullptr;
}

void UpdateManager::downloadProgressed(double fraction, qint64 expected, qint64 written)
{
    // A queued report can arrive after a failure or a cancellation and must not bring the progress
    // display back.
    if (m_state.kind != UpdateState::Case::downloading)
        return;
    // A size below 1 means it is not known, so the panel shows "..." in its place.
    setState(UpdateState::downloading(
        fraction, expected < 1 ? QStringLiteral("...") : QueueStore::byteCountLabel(expected),
        QueueStore::byteCountLabel(written)));
}

void UpdateManager::downloadCompleted(const QObject *session,
                                      const std::optional<QString> &location,
                                      const std::optional<QString> &error, const QString &version)
{
    // An outcome of a download cancelled since is not this download's.
    if (session != m_currentDownloadSession) {
        // The package may have been completed just before the cancellation. It has to go here, as
        // removeStaleFiles keeps whole packages.
        if (location)
            QFile::remove(*location);
        return;
    }
    // The download is forgotten before the install begins, so cancelDownload() has nothing left to
    // stop from here on.
    m_currentDownloadSession->deleteLater();
    m_downloadTask = nullptr;
    m_currentDownloadSession = nullptr;
    if (error)
        setState(UpdateState::failed(QStringLiteral("Download error: ") + *error));
    else if (!location)
        setState(UpdateState::failed(QStringLiteral("Downloaded update package was not found.")));
    else
        installAndRelaunch(*location, version);
}

void UpdateManager::installAndRelaunch(const QString &downloadedPackage, const QString &version)
{
    setState(UpdateState::installing());
    // The worker gets its own copy of the plan and reads no member of the manager. The
    // startDetached in it is called on that worker thread, so a replacement must allow for that.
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
    auto *watcher = new QFutureWatcher<UpdateInstaller::Outcome>(this);
    // Connected before setFuture(), so that a task that ends at once is still reported. With the
    // manager as context, the handler runs on its thread and not after its destruction.
    connect(watcher, &QFutureWatcher<UpdateInstaller::Outcome>::finished, this, [this, watcher] {
        const UpdateInstaller::Outcome outcome = watcher->result();
        watcher->deleteLater();
        if (outcome.handedOver && m_services.conversionsRunning &&
            m_services.conversionsRunning()) {
            // Quitting now would cut the conversions off; the installer waits for the quit.
            qCDebug(lcUpdate) << "update handed over; quitting when the conversions end";
            setState(UpdateState::installing(/*waitingForConversions=*/true));
        } else if (outcome.handedOver)
            m_services.quit();
        else
            setState(UpdateState::failed(outcome.failure));
    });
    watcher->setFuture(QtConcurrent::run(&m_work, &UpdateInstaller::installAndRelaunch, plan));
}

void UpdateManager::conversionsEnded()
{
    // Batches also end when no update is waiting, and nothing happens then. The new state clears
    // the flag before quit() is called, so a second call does not ask to quit again.
    if (!m_state.waitingForConversions)
        return;
    setState(UpdateState::installing());
    m_services.quit();
}

} // namespace pelko
