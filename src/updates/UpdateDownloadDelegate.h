#pragma once

#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class QNetworkReply;
class QTemporaryFile;

namespace pelko {

// Follows one package download: keeps its body in a temporary file, reports progress and,
// at the end, either the package moved to its own name or an error description. The body
// is bounded by `limit` and by the length the server announces, and a redirect is followed
// only to an address `allowed` accepts.
class UpdateDownloadDelegate : public QObject {
    Q_OBJECT

public:
    // Partial downloads are named so; one left by a killed run is removed at the next start.
    static constexpr const char *partPrefix = "pelkoconverter_download_";

    // The fraction done, the expected total (below 1 when unknown) and the bytes so far.
    std::function<void(double fraction, qint64 expected, qint64 written)> onProgress;
    // Exactly one of the two is present.
    std::function<void(std::optional<QString> location, std::optional<QString> error)> onComplete;

    UpdateDownloadDelegate(QString temporaryFolder, qint64 limit,
                           std::function<bool(const QUrl &)> allowed, QObject *parent = nullptr);
    ~UpdateDownloadDelegate() override;

    void follow(QNetworkReply *task);
    void didWriteData(qint64 totalWritten, qint64 totalExpected);

private:
    void didReceiveHeaders(QNetworkReply *task);
    void didReceiveData(QNetworkReply *task);
    void didFinish(QNetworkReply *task);
    // Ends the download with `error`, which its finish then reports.
    void refuse(QNetworkReply *task, const QString &error);
    void complete(std::optional<QString> location, std::optional<QString> error);

    QString m_temporaryFolder;
    qint64 m_limit;
    std::function<bool(const QUrl &)> m_allowed;
    std::unique_ptr<QTemporaryFile> m_body;
    qint64 m_written = 0;
    std::optional<QString> m_refusal;
};

} // namespace pelko
