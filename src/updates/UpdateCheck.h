#pragma once

#include "updates/UpdateInfo.h"
#include "updates/UpdateLimits.h"
#include "updates/UpdateSites.h"
#include "updates/UpdateState.h"

#include <QByteArray>
#include <QString>

#include <QCoroTask>

#include <memory>
#include <optional>

class QThreadPool;

namespace pelko {
class CancelToken;
}

// Asking the update site for a newer version: the candidate documents in their order, each
// bounded in size and time, a failed one passed over, the page parsed off the main thread.
namespace pelko::UpdateCheck {

struct Request {
    UpdateSites sites;
    UpdateLimits limits;
    QString currentVersion;
    QByteArray userAgent;
};

struct Outcome {
    std::optional<UpdateInfo> found;
    // A document was read, whether or not it names a newer version.
    bool documentRead = false;
    // Why the last address that failed with a reason did; empty when none did.
    QString lastError;

    friend bool operator==(const Outcome &, const Outcome &) = default;
};

// Reads the candidates until one document is read, its page parsed on `pool`. A stop
// aborts the request under way and ends the check with nothing read.
[[nodiscard]] QCoro::Task<Outcome> ask(Request request, QThreadPool *pool,
                                       std::shared_ptr<CancelToken> stop);

// The state an outcome shows, with the panel; absent when the state stays as it is. An
// automatic check shows only a newer version, and not the one the user skipped.
[[nodiscard]] std::optional<UpdateState> shownState(const Outcome &outcome, bool isManual,
                                                    const QString &skippedVersion);

} // namespace pelko::UpdateCheck
