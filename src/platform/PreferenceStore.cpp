/*
 * Keeps preferences by key in two ways. One store passes each call on to m_settings; the other
 * writes only to m_overlay and asks m_base for keys the overlay lacks, so its changes never reach
 * m_base.
 */
#include "PreferenceStore.h"

namespace pelko {

SettingsPreferenceStore::SettingsPreferenceStore()
    : m_settings(QStringLiteral("Pelko"), QStringLiteral("Pelko Converter"))
{
}

std::optional<QVariant> SettingsPreferenceStore::value(const QString &key) const
{
    if (!m_settings.contains(key))
        return std::nullopt;
    return m_settings.value(key);
}

void SettingsPreferenceStore::setValue(const QString &key, const QVariant &value)
{
    m_settings.setValue(key, value);
}

void SettingsPreferenceStore::remove(const QString &key)
{
    m_settings.remove(key);
}

std::optional<QVariant> OverlayPreferenceStore::value(const QString &key) const
{
    const auto overlaid = m_overlay.constFind(key);
    if (overlaid == m_overlay.cend())
        return m_base.value(key);
    return overlaid->isValid() ? std::optional(*overlaid) : std::nullopt;
}

void OverlayPreferenceStore::setValue(const QString &key, const QVariant &value)
{
    m_overlay.insert(key, value);
}

void OverlayPreferenceStore::remove(const QString &key)
{
    // An invalid QVariant marks the key as removed: value then returns nothing instead of asking
    // m_base.
    m_overlay.insert(key, QVariant());
}

} // namespace pelko
