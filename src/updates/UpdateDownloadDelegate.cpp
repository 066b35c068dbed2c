#include "updates/UpdateDownloadDelegate.h"

#include "state/QueueStore.h"
#include "updates/UpdateFailures.h"
#include "updates/UpdateInstaller.h"
#include "updates/UpdateRequests.h"

#include <QFile>
#include <QFileInfo>
#include <QNetworkReply>
#include <QTemporaryFile>
#include <QUuid>

#include <cerrno>
#include <unistd.h>

namespace pelko {

namespace {

bool isSuccess(const QNetworkReply *task)
{
    const QVariant status = task->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    return status.isValid() && status.toInt() >= 200 && status.toInt() <= 299;
}

// The length the server announced; -1 when it did not.
qint64 announcedLength(const QNetworkReply *task)
{
    const QVariant length = task->header(QNetworkRequest::ContentLengthHeader);
    return length.isValid() ? length.toLongLong() : -1;
}

} // namespace

UpdateDownloadDelegate::UpdateDownloadDelegate(QString temporaryFolder, qint64 limit,
                                               std::function<bool(const QUrl &)> allowed,
                                               QObject *parent)
    : QObject(parent)
    , m_temporaryFolder(std::move(temporaryFolder))
    , m_limit(limit)
    , m_allowed(std::move(allowed))
{
}

UpdateDownloadDelegate::~UpdateDownloadDelegate() = default;

void UpdateDownloadDelegate::follow(QNetworkReply *task)
{
    m_body = std::make_unique<QTemporaryFile>(m_temporaryFolder + u'/' + QLatin1String(partPrefix) +
                                              QStringLiteral("XXXXXX"));
    if (!m_body->open()) {
        const QString error = m_body->errorString();
        task->abort();
        complete(std::nullopt, error);
        return;
    }
    UpdateRequests::guardRedirects(task, m_allowed, [this](const QUrl &address) {
        m_refusal = QStringLiteral("The download was redirected to an address that is not "
                                   "allowed: %1")
                        .arg(address.toDisplayString());
    });
    connect(task, &QNetworkReply::metaDataChanged, this, [this, task] { didReceiveHeaders(task); });
    connect(task, &QNetworkReply::readyRead, this, [this, task] { didReceiveData(task); });
    connect(task, &QNetworkReply::finished, this, [this, task] { didFinish(task); });
}

void UpdateDownloadDelegate::didWriteData(qint64 totalWritten, qint64 totalExpected)
{
    const double fraction =
        totalExpected > 0 ? static_cast<double>(totalWritten) / static_cast<double>(totalExpected)
                          : 0;
    if (onProgress)
        onProgress(fraction, totalExpected, totalWritten);
}

void UpdateDownloadDelegate::didReceiveHeaders(QNetworkReply *task)
{
    if (isSuccess(task) && announcedLength(task) > m_limit)
        refuse(task, QStringLiteral("The update package is larger than %1.")
                         .arg(QueueStore::byteCountLabel(m_limit)));
}

void UpdateDownloadDelegate::didReceiveData(QNetworkReply *task)
{
    const QByteArray data = task->readAll();
    // An error page is read and dropped; its status is reported at the end.
    if (m_refusal || data.isEmpty() || !isSuccess(task))
        return;
    if (m_written + data.size() > m_limit) {
        refuse(task, QStringLiteral("The update package is larger than %1.")
                         .arg(QueueStore::byteCountLabel(m_limit)));
        return;
    }
    const qint64 expected = announcedLength(task);
    if (expected >= 0 && m_written + data.size() > expected) {
        refuse(task, QStringLiteral("The server sent more than the %1 it announced.")
                         .arg(QueueStore::byteCountLabel(expected)));
        return;
    }
    // Written through the descriptor, so a full disk is told by its own error.
    qsizetype done = 0;
    while (done < data.size()) {
        const ssize_t wrote =
            ::write(m_body->handle(), data.constData() + done, size_t(data.size() - done));
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0) {
            refuse(task, UpdateFailures::writeFailed(wrote < 0 ? errno : ENOSPC));
            return;
        }
        done += wrote;
    }
    m_written += data.size();
    // Counted here rather than from the reply's own progress signal, which stays silent
    // for a tenth of a second after every report.
    didWriteData(m_written, expected);
}

void UpdateDownloadDelegate::didFinish(QNetworkReply *task)
{
    if (m_refusal) {
        complete(std::nullopt, m_refusal);
        return;
    }
    const QVariant status = task->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (status.isValid() && !isSuccess(task)) {
        complete(std::nullopt, QStringLiteral("Server returned HTTP %1.").arg(status.toInt()));
        return;
    }
    if (task->error() != QNetworkReply::NoError) {
        // A cancelled download is disconnected before it is aborted, so an abort seen here
        // is the time-out's.
        complete(std::nullopt, task->error() == QNetworkReply::OperationCanceledError
                                   ? QStringLiteral("The request timed out.")
                                   : task->errorString());
        return;
    }
    didReceiveData(task);
    if (m_refusal) {
        complete(std::nullopt, m_refusal);
        return;
    }
    const qint64 expected = announcedLength(task);
    if (expected >= 0 && m_written != expected) {
        complete(std::nullopt, QStringLiteral("The download ended after %1 of %2.")
                                   .arg(QueueStore::byteCountLabel(m_written),
                                        QueueStore::byteCountLabel(expected)));
        return;
    }

    // Named after the address first asked for, whatever the redirects.
    QString extension = QFileInfo(task->request().url().fileName()).suffix();
    if (extension.isEmpty())
        extension = QStringLiteral("zip");
    const QString destination =
        m_temporaryFolder + u'/' + QLatin1String(UpdateInstaller::namePrefix) +
        QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + u'.' + extension;
    QFile::remove(destination);
    if (!m_body->rename(destination)) {
        complete(std::nullopt, m_body->errorString());
        return;
    }
    m_body->setAutoRemove(false);
    m_body.reset();
    complete(destination, std::nullopt);
}

void UpdateDownloadDelegate::refuse(QNetworkReply *task, const QString &error)
{
    if (m_refusal)
        return;
    m_refusal = error;
    UpdateRequests::abortSoon(task);
}

void UpdateDownloadDelegate::complete(std::optional<QString> location, std::optional<QString> error)
{
    m_body.reset();
    if (onComplete)
        onComplete(std::move(location), std::move(error));
}

} // namespace pelko
