#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QNetworkReply;
class QTemporaryFile;

namespace pelko {

// Follows one package download: keeps its body in a temporary file, reports progress and,
// at the end, either the package moved to its own name or an error description.
class UpdateDownloadDelegate : public QObject {
    Q_OBJECT

public:
    // The fraction done, the expected total (below 1 when unknown) and the bytes so far.
    std::function<void(double fraction, qint64 expected, qint64 written)> onProgress;
    // Exactly one of the two is present.
    std::function<void(std::optional<QString> location, std::optional<QString> error)> onComplete;

    UpdateDownloadDelegate(QString temporaryFolder, QObject *parent = nullptr);
    ~UpdateDownloadDelegate() override;

    void follow(QNetworkReply *task);
    void didWriteData(qint64 totalWritten, qint64 totalExpected);

private:
    void didReceiveData(QNetworkReply *task);
    void didFinish(QNetworkReply *task);
    void complete(std::optional<QString> location, std::optional<QString> error);

    QString m_temporaryFolder;
    std::unique_ptr<QTemporaryFile> m_body;
};

} // namespace pelko
