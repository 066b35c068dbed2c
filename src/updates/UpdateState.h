#pragma once

#include "updates/UpdateInfo.h"

#include <QString>

namespace pelko {

// Where the update flow stands; the update panel shows one screen per case.
struct UpdateState {
    enum class Case { available, downloading, failed, idle, checking, upToDate, installing };

    Case kind = Case::idle;
    // Only for `available`.
    UpdateInfo update;
    // Only for `downloading`: the fraction done and the byte counts as shown.
    double progress = 0;
    QString totalBytes;
    QString receivedBytes;
    // Only for `failed`: the text shown to the user.
    QString message;
    // Only for `installing`: handed over, the quit waits for the running conversions.
    bool waitingForConversions = false;

    [[nodiscard]] static UpdateState available(UpdateInfo update)
    {
        UpdateState state = of(Case::available);
        state.update = std::move(update);
        return state;
    }
    [[nodiscard]] static UpdateState downloading(double progress, QString totalBytes,
                                                 QString receivedBytes)
    {
        UpdateState state = of(Case::downloading);
        state.progress = progress;
        state.totalBytes = std::move(totalBytes);
        state.receivedBytes = std::move(receivedBytes);
        return state;
    }
    [[nodiscard]] static UpdateState failed(QString message)
    {
        UpdateState state = of(Case::failed);
        state.message = std::move(message);
        return state;
    }
    [[nodiscard]] static UpdateState idle() { return {}; }
    [[nodiscard]] static UpdateState checking() { return of(Case::checking); }
    [[nodiscard]] static UpdateState upToDate() { return of(Case::upToDate); }
    [[nodiscard]] static UpdateState installing(bool waitingForConversions = false)
    {
        UpdateState state = of(Case::installing);
        state.waitingForConversions = waitingForConversions;
        return state;
    }

    // The payload fields not used by a case are never set, so plain member equality
    // compares case and payload.
    friend bool operator==(const UpdateState &, const UpdateState &) = default;

private:
    [[nodiscard]] static UpdateState of(Case kind)
    {
        UpdateState state;
        state.kind = kind;
        return state;
    }
};

// "<received> of <total> (<whole percent>%)", the percentage truncated, not rounded.
[[nodiscard]] QString downloadProgressLine(const UpdateState &downloading);

} // namespace pelko
