/*
 * Looks for a newer version by fetching candidate pages one after another until one decodes as
 * text, then turns the result into what the user sees. ask() is a coroutine: it suspends while a
 * reply arrives and while the page is parsed on the pool, and looks at the stop token after each
 * of these waits. A candidate that fails is passed over and may leave its reason in the outcome.
 * shownState() weighs that outcome against the kind of check, so an automatic one stays quiet
 * about failures.
 */
#include "updates/UpdateCheck.h"

#include "model/Labels.h"
#include "platform/ThreadPriority.h"
#include "toolchain/ChildProcess.h"
#include "updates/UpdateChecker.h"
#include "updates/UpdateRequests.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QStringDecoder>
#include <QTimer>

#include <QCoroFuture>
#include <QCoroSignal>

namespace pelko::UpdateCheck {

namespace {

// Strict UTF-8. ASCII, the fallback of other platforms, is a subset of it, so a
// document that fails here would fail as ASCII too.
std::optional<QString> decodedDocument(const QByteArray &body)
{
    // Stateless makes a sequence cut off at the end of the page an error instead of keeping it for
    // a next call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // Storing the result in a QString is what runs the decoding, so hasError() has its answer only
    // after this line.
    QString text = decoder.decode(body);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

// Keeps two cases apart: undecoded text sends the check on to the next candidate, while decoded
// text with nothing found ends it as up to date.
struct ParsedDocument {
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

} // namespace

QCoro::Task<Outcome> ask(Request request, QThreadPool *pool, std::shared_ptr<CancelToken> stop)
{
    // Copied out of the request, so the callbacks below can hold their own values.
    const UpdateSites sites = request.sites;
    const UpdateLimits limits = request.limits;
    const auto allowed = [sites](const QUrl &address) { return sites.allows(address); };

    // One client per check, so nothing from a previous check is reused.
    QNetworkAccessManager client;
    Outcome outcome;
    const QList<UpdateSites::Candidate> candidates = sites.candidates();
    for (const UpdateSites::Candidate &candidate : candidates) {
        if (stop->isStopped())
            co_return Outcome();
        // Passed over without a reason, so lastError keeps what an earlier candidate left.
        if (!allowed(candidate.address))
            continue;
        const UpdateRequests::Reply reply(client.get(
            UpdateRequests::request(candidate.address, request.userAgent, limits.requestTimeout)));
        UpdateRequests::abortOnStop(reply.get(), *stop);
        // Filled by the callbacks while the coroutine is suspended. It holds the real reason,
        // where the aborted reply would only say that it was cancelled.
        std::optional<QString> refusal;
        UpdateRequests::guardRedirects(reply.get(), allowed, [&refusal](const QUrl &address) {
            refusal = QStringLiteral("The update page was redirected to an address that is not "
                                     "allowed: %1")
                          .arg(address.toDisplayString());
        });
        // A page, not a package: a longer one is not read to its end.
        QObject::connect(reply.get(), &QNetworkReply::downloadProgress, reply.get(),
                         [r = reply.get(), &refusal, limits](qint64 received, qint64 total) {
                             // An unknown total is -1 and passes, leaving the received count to
                             // decide. A known total over the limit is refused at the first
                             // report, before the bytes have come. Once a refusal stands, later
                             // reports do not replace it.
                             if (refusal ||
                                 (received <= limits.pageBytes && total <= limits.pageBytes))
                                 return;
                             refusal = QStringLiteral("The update page is larger than %1.")
                                           .arg(Labels::byteCount(limits.pageBytes));
                             UpdateRequests::abortSoon(r);
                         });
        // Bounds the whole reply, however steadily it trickles in. With the reply as context, the
        // timer does nothing once the reply is gone.
        QTimer::singleShot(limits.resourceTimeout, reply.get(),
                           [r = reply.get()] { UpdateRequests::abortSoon(r); });
        auto finished = qCoro(reply.get(), &QNetworkReply::finished);
        co_await finished;
        // Looked at before the reply's error, because a stop aborts the reply too and would be
        // taken for a time-out.
        if (stop->isStopped())
            co_return Outcome();

        // Also ahead of the error, for the same reason: the abort after a refusal looks like a
        // time-out.
        if (refusal) {
            outcome.lastError = *refusal;
            continue;
        }
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        // A 404, say, moves on without a reason, so if nothing else fails with one the user gets
        // the general text of shownState().
        if (status.isValid() && (status.toInt() < 200 || status.toInt() > 299))
            continue;
        // After a good status too: a page cut short by a time-out, an abort or a closed
        // connection is not the page.
        if (reply->error() != QNetworkReply::NoError || !status.isValid()) {
            // Only the two time-outs abort a reply.
            if (reply->error() == QNetworkReply::OperationCanceledError)
                outcome.lastError = QStringLiteral("The request timed out.");
            else if (reply->error() != QNetworkReply::NoError)
                outcome.lastError = reply->errorString();
            continue;
        }
        const QByteArray body = reply->readAll();
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        // With 5000 bytes announced and 4200 received the page is dropped, since a missing tail
        // could hide the newest version. Without an announced length there is nothing to compare.
        if (length.isValid() && length.toLongLong() != body.size()) {
            outcome.lastError = QStringLiteral("The update page ended early.");
            continue;
        }
        // The lambda owns its copies, so the worker does not reach into this coroutine's
        // variables.
        QFuture<ParsedDocument> parsing = ThreadPriority::inBackground(
            pool, [body, currentVersion = request.currentVersion, linkBase = candidate.linkBase] {
                return parsedDocument(body, currentVersion, linkBase);
            });
        const ParsedDocument parsed = co_await parsing;
        if (stop->isStopped())
            co_return Outcome();
        if (!parsed.decoded)
            continue;
        // The first page that decodes ends the search even when it names nothing newer. A
        // lastError from an earlier candidate may remain, but shownState() ignores it once a
        // document was read.
        outcome.documentRead = true;
        outcome.found = parsed.found;
        break;
    }
    co_return outcome;
}

std::optional<UpdateState> shownState(const Outcome &outcome, bool isManual,
                                      const QString &skippedVersion)
{
    if (outcome.found) {
        // The skipped version is compared as text, so "2.0" and "2.0.0" differ here. A manual
        // check shows a skipped version all the same.
        if (!isManual && outcome.found->version == skippedVersion)
            return std::nullopt;
        return UpdateState::available(*outcome.found);
    }
    // Past this point there is only "up to date" or a failure, and an automatic check reports
    // neither.
    if (!isManual)
        return std::nullopt;
    if (outcome.documentRead)
        return UpdateState::upToDate();
    return UpdateState::failed(outcome.lastError.isEmpty()
                                   ? QStringLiteral("Could not connect to update server.")
                                   : outcome.lastError);
}

} // namespace pelko::UpdateCheck
