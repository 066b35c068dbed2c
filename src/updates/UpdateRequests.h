#pragma once

#include <QByteArray>
#include <QNetworkRequest>
#include <QScopedPointer>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>

class QNetworkReply;

namespace pelko {
class CancelToken;
}

// What every request to the update site shares: nothing cached or remembered, the
// program's user agent, a bound on silence, and redirects followed only where allowed.
namespace pelko::UpdateRequests {

[[nodiscard]] QNetworkRequest request(const QUrl &address, const QByteArray &userAgent,
                                      std::chrono::milliseconds stallTimeout);

// Follows a redirect of `reply` when `allowed` accepts its address; otherwise calls
// `refused` with it, once, and aborts the reply on the next turn of the event loop.
void guardRedirects(QNetworkReply *reply, std::function<bool(const QUrl &)> allowed,
                    std::function<void(const QUrl &)> refused);

// Aborts on the next turn of the event loop: an abort finishes the reply at once, and
// whoever waits for that may delete it while it is still sending the signal that asked.
void abortSoon(QNetworkReply *reply);

// Aborts `reply` when `stop` stops, for as long as the reply lives.
void abortOnStop(QNetworkReply *reply, const CancelToken &stop);

// Deleted on the next turn of the event loop, as a reply may still be inside the signal
// that finished it. Each step awaits that signal before its reply goes, and a finished
// reply signals nothing more, so no handler of the step outlives it.
using Reply = std::unique_ptr<QNetworkReply, QScopedPointerDeleteLater>;

} // namespace pelko::UpdateRequests
