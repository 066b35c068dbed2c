/*
 * Stands in for the media framework with answers a test sets beforehand. Each probe or frame
 * request is first noted as a line of text, then answered from the public fields, and the test
 * reads the lines back through calls(). The mutex guards only that list, so the fields must be set
 * before other threads start calling.
 */
#pragma once

#include "platform/MediaFramework.h"

#include <QMutex>
#include <QStringList>

namespace pelko::test {

// Answers from fixed values and records every call; safe across threads.
class FakeMediaFramework final : public MediaFramework {
public:
    MediaAssetInfo asset;
    // Frames exist only at these positions.
    QList<double> framePositions;
    Picture frame;

    [[nodiscard]] MediaAssetInfo probe(const QString &path, const ReadBudget & = {}) const override
    {
        record(QStringLiteral("probe ") + path);
        return asset;
    }

    [[nodiscard]] std::optional<Picture> frameAt(const QString &path, double seconds, QSize maxSize,
                                                 const ReadBudget & = {}) const override
    {
        // Gives lines such as "frame a.mp4 1.5 320x180". Requests that find no frame are noted
        // too.
        record(QStringLiteral("frame %1 %2 %3x%4")
                   .arg(path)
                   .arg(seconds)
                   .arg(maxSize.width())
                   .arg(maxSize.height()));
        // The positions are compared exactly, without tolerance.
        if (!framePositions.contains(seconds))
            return std::nullopt;
        return frame;
    }

    [[nodiscard]] QStringList calls() const
    {
        QMutexLocker lock(&m_mutex);
        return m_calls;
    }

private:
    void record(const QString &call) const
    {
        QMutexLocker lock(&m_mutex);
        m_calls.append(call);
    }

    // Mutable because the const overrides also record.
    mutable QMutex m_mutex;
    mutable QStringList m_calls;
};

} // namespace pelko::test
