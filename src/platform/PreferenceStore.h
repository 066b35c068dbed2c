#pragma once

#include <QHash>
#include <QSettings>
#include <QString>
#include <QVariant>

#include <optional>

namespace pelko {

// The per-user defaults store. Tests substitute their own.
class PreferenceStore {
public:
    virtual ~PreferenceStore() = default;
    [[nodiscard]] virtual std::optional<QVariant> value(const QString &key) const = 0;
    virtual void setValue(const QString &key, const QVariant &value) = 0;
    virtual void remove(const QString &key) = 0;
};

// QSettings under organisation "Pelko", application "Pelko Converter".
class SettingsPreferenceStore final : public PreferenceStore {
public:
    SettingsPreferenceStore();
    [[nodiscard]] std::optional<QVariant> value(const QString &key) const override;
    void setValue(const QString &key, const QVariant &value) override;
    void remove(const QString &key) override;

private:
    QSettings m_settings;
};

// Reads through to another store; keeps every write to itself. Lets a front end that
// must leave the user's preferences untouched drive the same code.
class OverlayPreferenceStore final : public PreferenceStore {
public:
    explicit OverlayPreferenceStore(const PreferenceStore &base)
        : m_base(base)
    {
    }
    [[nodiscard]] std::optional<QVariant> value(const QString &key) const override;
    void setValue(const QString &key, const QVariant &value) override;
    void remove(const QString &key) override;

private:
    const PreferenceStore &m_base;
    // An invalid QVariant marks a key removed in the overlay.
    QHash<QString, QVariant> m_overlay;
};

} // namespace pelko
