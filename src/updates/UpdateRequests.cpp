/*
 * Builds requests and ties replies to their stops; request() picks a policy under which Qt holds
 * each redirect until redirectAllowed() is emitted, so its replies need guardRedirects() to get
 * past one.
 */
#include "updates/UpdateRequests.h"

#include "toolchain/ChildProcess.h"

#include <QNetworkReply>

namespace pelko::UpdateRequests {

QNetworkRequest request(const QUrl &address, const QByteArray &userAgent,
                        std::chrono::milliseconds stallTimeout)
{
    QNetworkRequest request(address);
    // Counts time without any bytes moving, not the whole transfer, so a slow but steady download
    // goes on; 0 would switch the limit off.
    request.setTransferTimeout(int(stallTimeout.count()));
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                         QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::UserVerifiedRedirectPolicy);
    request.setRawHeader("User-Agent", userAgent);
    return request;
}

void guardRedirects(QNetworkReply *reply, std::function<bool(const QUrl &)> allowed,
                    std::function<void(const QUrl &)> refused)
{
    // With the reply as context the connection ends with it, so the captured pointer can't outlive
    // it.
    QObject::connect(
        reply, &QNetworkReply::redirected, reply,
        [reply, allowed = std::move(allowed), refused = std::move(refused)](const QUrl &address) {
            if (allowed(address)) {
                Q_EMIT reply->redirectAllowed();
                return;
            }
            // Without redirectAllowed() the redirect stays unfollowed until the queued abort runs.
            refused(address);
            abortSoon(reply);
        });
}

void abortSoon(QNetworkReply *reply)
{
    // Posted to the reply itself, so the call is dropped if the reply is deleted first.
    QMetaObject::invokeMethod(reply, &QNetworkReply::abort, Qt::QueuedConnection);
}

void abortOnStop(QNetworkReply *reply, const CancelToken &stop)
{
    // At once, not on the next turn: a quit may not see another one.
    QObject::connect(&stop, &CancelToken::stopped, reply, &QNetworkReply::abort);
}

} // namespace pelko::UpdateRequests
