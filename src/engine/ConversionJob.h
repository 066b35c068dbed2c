#pragma once

#include "model/MediaFile.h"

#include <QString>
#include <QUuid>

#include <optional>

namespace pelko {

// One input of a batch with its planned output and its live state.
struct ConversionJob {
    struct Status {
        enum class Kind { pending, running, done, failed };
        Kind kind = Kind::pending;
        // Only for `failed`: the short reason shown to the user.
        QString failureReason;

        [[nodiscard]] static Status pending() { return {}; }
        [[nodiscard]] static Status running() { return {Kind::running, {}}; }
        [[nodiscard]] static Status done() { return {Kind::done, {}}; }
        [[nodiscard]] static Status failed(QString reason)
        {
            return {Kind::failed, std::move(reason)};
        }
        [[nodiscard]] bool isFailed() const { return kind == Kind::failed; }

        friend bool operator==(const Status &, const Status &) = default;
    };

    QUuid id = QUuid::createUuid();
    MediaFile file;
    // Absolute local path of the final output.
    QString outputURL;
    Status status;
    double progress = 0;
    // The last speed ffmpeg reported, as it printed it.
    std::optional<QString> speedLabel;
    std::optional<qint64> outputFileSize;
    // Once done: what the output leaves out of its source, said on its row.
    std::optional<QString> note;
    // Whether the finished file may replace one that is at `outputURL` by then (the user
    // chose to overwrite); otherwise it takes the next free name.
    bool mayReplaceExisting = false;

    friend bool operator==(const ConversionJob &, const ConversionJob &) = default;
};

} // namespace pelko

Q_DECLARE_TYPEINFO(pelko::ConversionJob, Q_RELOCATABLE_TYPE);
