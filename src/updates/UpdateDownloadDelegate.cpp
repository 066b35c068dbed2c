#include "updates/UpdateDownloadDelegate.h"

#include "updates/UpdateInstaller.h"

#include <QFile>
#include <QFileInfo>
#include <QNetworkReply>
#include <QTemporaryFile>
#include <QUuid>

namespace pelko {

UpdateDownloadDelegate::UpdateDownloadDelegate(QString temporaryFolder, QObject *parent)
    : QObject(parent)
    , m_temporaryFolder(std::move(temporaryFolder))
{
}

UpdateDownloadDelegate::~UpdateDownloadDelegate() = default;

void UpdateDownloadDelegate::follow(QNetworkReply *task)
{
    m_body = std::make_unique<QTemporaryFile>(m_temporaryFolder +
                                              QStringLiteral("/pelkoconverter_download_XXXXXX"));
    if (!m_body->open()) {
        const QString error = m_body->errorString();
        task->abort();
        complete(std::nullopt, error);
        return;
    }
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

void UpdateDownloadDelegate::didReceiveData(QNetworkReply *task)
{
    const QByteArray data = task->readAll();
    // An error page is read too, and thrown away when the status is seen.
    if (m_body->write(data) != data.size()) {
        task->abort();
        return;
    }
    // Counted here rather than from the reply's own progress signal, which stays silent
    // for a tenth of a second after every report.
    const int status = task->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (!data.isEmpty() && status >= 200 && status <= 299) {
        const QVariant expected = task->header(QNetworkRequest::ContentLengthHeader);
        didWriteData(m_body->size(), expected.isValid() ? expected.toLongLong() : -1);
    }
}

void UpdateDownloadDelegate::didFinish(QNetworkReply *task)
{
    const QVariant status = task->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (status.isValid() && (status.toInt() < 200 || status.toInt() > 299)) {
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
    if (!m_body->flush()) {
        complete(std::nullopt, m_body->errorString());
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

void UpdateDownloadDelegate::complete(std::optional<QString> location, std::optional<QString> error)
{
    m_body.reset();
    if (onComplete)
        onComplete(std::move(location), std::move(error));
}

} // namespace pelko
