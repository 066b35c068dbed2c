#pragma once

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

} // namespace pelko
