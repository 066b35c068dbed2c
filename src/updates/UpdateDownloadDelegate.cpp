/*
 * Downloads one update package into a temporary file and gives it its final name only after its
 * status and length have been checked. download() starts the request and suspends; meanwhile the
 * reply's signals feed didReceiveHeaders() and didReceiveData(), which write and count the bytes.
 * A broken rule is recorded in m_refusal and aborts the reply, and didFinish() then turns the
 * recorded state into a path or an error text. Request, file, count and refusal are members reset
 * at each start, so one object carries one download at a time.
 */
#include "updates/UpdateDownloadDelegate.h"

#include "model/Labels.h"
#include "toolchain/ChildProcess.h"
#include "updates/UpdateFailures.h"
#include "updates/UpdateInstaller.h"
#include "updates/UpdateRequests.h"

#include <QFile>
#include <QFileInfo>
#include <QNetworkReply>
#include <QTemporaryFile>
#include <QUuid>

#include <QCoroSignal>

#include <cerrno>
#include <unistd.h>

namespace pelko {

namespace {

bool isSuccess(const QNetworkReply *task)
{
    // The status is absent when no HTTP answer came, which counts as no success.
    const QVariant status = task->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    return status.isValid() && status.toInt() >= 200 && status.toInt() <= 299;
}

// The length the server announced; -1 when it did not.
qint64 announcedLength(const QNetworkReply *task)
{
    const QVariant length = task->header(QNetworkRequest::ContentLengthHeader);
    return length.isValid() ? length.toLongLong() : -1;
}

UpdateDownloadDelegate::Outcome failure(const QString &error)
{
    return {.location = std::nullopt, .error = error};
}

} // namespace

UpdateDownloadDelegate::UpdateDownloadDelegate(QObject *parent)
    : QObject(parent)
{
}

UpdateDownloadDelegate::~UpdateDownloadDelegate() = default;

QCoro::Task<UpdateDownloadDelegate::Outcome>
UpdateDownloadDelegate::download(Request request, std::shared_ptr<CancelToken> stop)
{
    m_request = std::move(request);
    m_written = 0;
    m_refusal.reset();
    if (stop->isStopped())
        co_return Outcome();
    const UpdateSites sites = m_request.sites;
    // Checked before the file is created, so a refused address leaves nothing to clear away.
    if (!sites.allows(m_request.address)) {
        co_return failure(QStringLiteral("The address %1 is not on the update site.")
                              .arg(m_request.address.toDisplayString()));
    }
    // Placed in the folder the finished package will have, so the last step is a rename within it.
    // Until didFinish() turns auto-removal off, destroying m_body deletes the part file.
    m_body = std::make_unique<QTemporaryFile>(m_request.temporaryFolder + u'/' +
                                              QLatin1String(partPrefix) + QStringLiteral("XXXXXX"));
    if (!m_body->open()) {
        // The text is taken first, because the reset destroys the object that holds it.
        const QString error = m_body->errorString();
        m_body.reset();
        co_return failure(error);
    }

    const UpdateRequests::Reply task(m_session.get(UpdateRequests::request(
        m_request.address, m_request.userAgent, m_request.limits.downloadStallTimeout)));
    // Sets m_refusal directly; didReceiveData() then drops whatever still arrives, and didFinish()
    // reports this reason.
    UpdateRequests::guardRedirects(
        task.get(), [sites](const QUrl &address) { return sites.allows(address); },
        [this](const QUrl &address) {
            m_refusal = QStringLiteral("The download was redirected to an address that is not "
                                       "allowed: %1")
                            .arg(address.toDisplayString());
        });
    connect(task.get(), &QNetworkReply::metaDataChanged, this,
            [this, t = task.get()] { didReceiveHeaders(t); });
    connect(task.get(), &QNetworkReply::readyRead, this,
            [this, t = task.get()] { didReceiveData(t); });
    // What arrived goes with the stop, before the finish is heard: a quit may not see
    // another turn of the event loop.
    connect(stop.get(), &CancelToken::stopped, task.get(), [this, t = task.get()] {
        m_body.reset();
        t->abort();
    });
    auto finished = qCoro(task.get(), &QNetworkReply::finished);
    co_await finished;
    // Must come before didFinish(), which uses m_body: the stop has already destroyed it.
    if (stop->isStopped())
        co_return Outcome();
    const Outcome outcome = didFinish(task.get());
    // Deletes the part file after a failure. After a success it just closes the package, as
    // auto-removal is off by then.
    m_body.reset();
    co_return outcome;
}

void UpdateDownloadDelegate::didWriteData(qint64 totalWritten, qint64 totalExpected)
{
    // An unannounced length is -1 and gives a fraction of 0, while the byte count still moves. 250
    // of 1000 bytes gives 0.25.
    const double fraction =
        totalExpected > 0 ? static_cast<double>(totalWritten) / static_cast<double>(totalExpected)
                          : 0;
    Q_EMIT progressed(fraction, totalExpected, totalWritten);
}

void UpdateDownloadDelegate::didReceiveHeaders(QNetworkReply *task)
{
    // Refuses an oversized package before its body is taken in. An unannounced length of -1 passes
    // and is caught by the count in didReceiveData(). An error page is left alone here, so that
    // its status gets reported.
    if (isSuccess(task) && announcedLength(task) > m_request.limits.downloadBytes)
        refuse(task, QStringLiteral("The update package is larger than %1.")
                         .arg(Labels::byteCount(m_request.limits.downloadBytes)));
}

void UpdateDownloadDelegate::didReceiveData(QNetworkReply *task)
{
    // Read even when it will be dropped, so the reply's buffer does not fill up with it.
    const QByteArray data = task->readAll();
    // An error page is read and dropped; its status is reported at the end.
    if (!m_body || m_refusal || data.isEmpty() || !isSuccess(task))
        return;
    const qint64 limit = m_request.limits.downloadBytes;
    // Tested before writing, so the file does not grow past the limit: with a limit of 100 and 90
    // written, a chunk of 20 is refused and 90 stay on disk.
    if (m_written + data.size() > limit) {
        refuse(
            task,
            QStringLiteral("The update package is larger than %1.").arg(Labels::byteCount(limit)));
        return;
    }
    const qint64 expected = announcedLength(task);
    // Skipped when no length was announced, since -1 would make every chunk too long.
    if (expected >= 0 && m_written + data.size() > expected) {
        refuse(task, QStringLiteral("The server sent more than the %1 it announced.")
                         .arg(Labels::byteCount(expected)));
        return;
    }
    // Written through the descriptor, so a full disk is told by its own error.
    qsizetype done = 0;
    // write() may take just part of a chunk, so it is repeated from where it stopped. An
    // interrupted call is tried again.
    while (done < data.size()) {
        const ssize_t wrote =
            ::write(m_body->handle(), data.constData() + done, size_t(data.size() - done));
        if (wrote < 0 && errno == EINTR)
            continue;
        // A write that takes nothing sets no errno, so it is reported as a full disk; looping on
        // it might not end.
        if (wrote <= 0) {
            refuse(task, UpdateFailures::writeFailed(wrote < 0 ? errno : ENOSPC));
            return;
        }
        done += wrote;
    }
    // Raised only once the whole chunk is on disk, so the count matches the file when didFinish()
    // compares it.
    m_written += data.size();
    // Counted here rather than from the reply's own progress signal, which stays silent
    // for a tenth of a second after every report.
    didWriteData(m_written, expected);
}

UpdateDownloadDelegate::Outcome UpdateDownloadDelegate::didFinish(QNetworkReply *task)
{
    // The order of these checks decides the message. The refusal comes first because its abort
    // would otherwise read as a time-out.
    if (m_refusal)
        return failure(*m_refusal);
    const QVariant status = task->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // Ahead of the reply's error, as Qt reports a 404 as an error too and the user should get the
    // plain status.
    if (status.isValid() && !isSuccess(task))
        return failure(QStringLiteral("Server returned HTTP %1.").arg(status.toInt()));
    if (task->error() != QNetworkReply::NoError) {
        // A stopped download is not asked for its outcome, so an abort seen here is the
        // time-out's.
        return failure(task->error() == QNetworkReply::OperationCanceledError
                           ? QStringLiteral("The request timed out.")
                           : task->errorString());
    }
    // Takes in bytes that came after the last readyRead. This can itself refuse or fail to write,
    // hence the second look at m_refusal.
    didReceiveData(task);
    if (m_refusal)
        return failure(*m_refusal);
    const qint64 expected = announcedLength(task);
    // Just a shortfall is left to find here, since an excess was refused on arrival.
    if (expected >= 0 && m_written != expected) {
        return failure(QStringLiteral("The download ended after %1 of %2.")
                           .arg(Labels::byteCount(m_written), Labels::byteCount(expected)));
    }

    // Named after the address first asked for, whatever the redirects.
    QString extension = QFileInfo(task->request().url().fileName()).suffix();
    if (extension.isEmpty())
        extension = QStringLiteral("zip");
    const QString destination =
        m_request.temporaryFolder + u'/' + QLatin1String(UpdateInstaller::namePrefix) +
        QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + u'.' + extension;
    // QFile's rename does not overwrite, so anything under that name has to go first.
    QFile::remove(destination);
    if (!m_body->rename(destination))
        return failure(m_body->errorString());
    // Turned off only after the rename: earlier, a failed rename would leave the part file behind,
    // and without it the reset in download() would delete the finished package.
    m_body->setAutoRemove(false);
    return {.location = destination, .error = std::nullopt};
}

void UpdateDownloadDelegate::refuse(QNetworkReply *task, const QString &error)
{
    // The first reason is kept, since what follows it is mostly a result of the abort.
    if (m_refusal)
        return;
    m_refusal = error;
    UpdateRequests::abortSoon(task);
}

} // namespace pelko
