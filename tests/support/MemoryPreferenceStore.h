/*
 * Keeps preferences in a hash in memory, so tests leave no settings behind; the hash is public, so
 * a test can fill or inspect it directly.
 */
#pragma once

#include "platform/PreferenceStore.h"

#include <QHash>

namespace pelko::test {

class MemoryPreferenceStore final : public PreferenceStore {
public:
    [[nodiscard]] std::optional<QVariant> value(const QString &key) const override
    {
        // A key stored with an invalid QVariant still counts as present.
        const auto found = values.constFind(key);
        return found == values.cend() ? std::nullopt : std::optional<QVariant>(*found);
    }
    void setValue(const QString &key, const QVariant &value) override { values.insert(key, value); }
    void remove(const QString &key) override { values.remove(key); }

    QHash<QString, QVariant> values;
};

} // namespace pelko::test
