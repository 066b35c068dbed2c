#pragma once

#include <QtGlobal>

namespace pelko {

// What the user may do now, worked out in this one place from the queue, an intake under
// way, the FFmpeg found and the batch. The menus, the footer, the queue's header and the
// state's own entry points all read it, so none offers what another refuses.
struct AvailableActions {
    struct Situation {
        qsizetype queued = 0;
        // A folder scan or an intake waiting for its turn: Clear ends it.
        bool intakeRunning = false;
        bool hasInstallation = false;
        // Planned or running.
        bool batchRunning = false;
    };

    // Adding is always offered: during a batch it says why nothing was added.
    bool add = true;
    bool clear = false;
    bool start = false;
    bool cancel = false;
    bool switchMode = false;

    [[nodiscard]] static constexpr AvailableActions in(const Situation &now)
    {
        const bool idle = !now.batchRunning;
        return {.add = true,
                .clear = idle && (now.queued > 0 || now.intakeRunning),
                .start = idle && now.queued > 0 && !now.intakeRunning && now.hasInstallation,
                .cancel = now.batchRunning,
                .switchMode = idle};
    }

    friend bool operator==(const AvailableActions &, const AvailableActions &) = default;
};

} // namespace pelko
