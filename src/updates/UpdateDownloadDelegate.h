#pragma once

#include "updates/UpdateLimits.h"
#include "updates/UpdateSites.h"

#include <QByteArray>
#include <QNetworkAccessManager>
#include <QObject>
#include <QString>
#include <QUrl>

#include <QCoroTask>

#include <memory>
#include <optional>

class QNetworkReply;
class QTemporaryFile;

namespace pelko {

class CancelToken;

// Follows one package download: keeps its body in a temporary file, tells its progress and,
// at the end, gives the package under its own name or an error description. Only an address
// of the update site is asked for, a redirect is followed only to another, and the body is
// bounded by the limit and by the length the server announces.
class UpdateDownloadDelegate : public QObject {
    Q_OBJECT

public:
    // Partial downloads are named so; one left by a killed run is removed at the next start.
    static constexpr const char *partPrefix = "pelkoconverter_download_";

    struct Request {
        QUrl address;
        QByteArray userAgent;
        UpdateSites sites;
        // Where the partial download and the package go.
        QString temporaryFolder;
        // The package's size and the longest silence while it arrives.
        UpdateLimits limits;
    };
    // Exactly one of the two is present, or neither once the download was stopped.
    struct Outcome {
        std::optional<QString> location;
        std::optional<QString> error;

        friend bool operator==(const Outcome &, const Outcome &) = default;
    };

    explicit UpdateDownloadDelegate(QObject *parent = nullptr);
    ~UpdateDownloadDelegate() override;

    // Downloads to "pelkoconverter_update_<UUID>.<extension>" in the temporary folder, the
    // extension that of the address first asked for, else "zip". A stop aborts it at once
    // and removes what arrived. One download at a time.
    [[nodiscard]] QCoro::Task<Outcome> download(Request request, std::shared_ptr<CancelToken> stop);

Q_SIGNALS:
    // The fraction done, the expected total (below 1 when unknown) and the bytes so far.
    void progressed(double fraction, qint64 expected, qint64 written);

private:
    void didReceiveHeaders(QNetworkReply *task);
    void didReceiveData(QNetworkReply *task);
    void didWriteData(qint64 totalWritten, qint64 totalExpected);
    [[nodiscard]] Outcome didFinish(QNetworkReply *task);
    // Ends the download with `error`, which its finish then reports.
    void refuse(QNetworkReply *task, const QString &error);

    QNetworkAccessManager m_session;
    Request m_request;
    std::unique_ptr<QTemporaryFile> m_body;
    qint64 m_written = 0;
    std::optional<QString> m_refusal;
};

} // namespace pelko
