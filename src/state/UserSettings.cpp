/*
 * Holds the user's choices in memory and mirrors the lasting ones to the preference store. A
 * setter assigns its field, emits its change signal where it has one and, for a choice that is
 * kept, hands the raw value to store(). The constructor loads through these same setters while
 * m_restoring is still true, which makes store() return early, so that loading never writes back
 * what it just read. From then on each such setter writes at once.
 */
#include "UserSettings.h"

#include "model/EnumCatalog.h"
#include "platform/PreferenceStore.h"

#include <QFileInfo>

namespace pelko {

namespace {

// Absent for a missing key and for a value that is not a string. The type is checked before
// toString(), which would otherwise turn a stored number or boolean into text and look that up as
// a case.
template <typename E> std::optional<E> storedCase(const PreferenceStore &store, const char *key)
{
    const std::optional<QVariant> stored = store.value(QLatin1String(key));
    if (!stored || stored->typeId() != QMetaType::QString)
        return std::nullopt;
    return fromRawValue<E>(stored->toString());
}

// A stored path that names something that still exists.
std::optional<QString> storedPath(const PreferenceStore &store, const char *key)
{
    const std::optional<QVariant> stored = store.value(QLatin1String(key));
    if (!stored || stored->typeId() != QMetaType::QString || stored->toString().isEmpty() ||
        !QFileInfo::exists(stored->toString()))
        return std::nullopt;
    return stored->toString();
}

} // namespace

UserSettings::UserSettings(PreferenceStore &preferences, AppearanceApplier *appearance,
                           std::optional<QString> downloadsFolder, QObject *parent)
    : QObject(parent)
    , m_preferences(preferences)
    , m_appearance(appearance)
{
    restore(downloadsFolder);
    // Lowered only after restore() has ended; any earlier and the defaults filled in for missing
    // keys would be saved as if the user had chosen them.
    m_restoring = false;
}

void UserSettings::restore(const std::optional<QString> &downloadsFolder)
{
    const std::optional<AppearanceMode> appearance =
        storedCase<AppearanceMode>(m_preferences, appearanceKey);
    setAppearanceMode(appearance.value_or(AppearanceMode::system));
    const std::optional<DestinationMode> destination =
        storedCase<DestinationMode>(m_preferences, destinationKey);
    setDestinationMode(destination.value_or(DestinationMode::askEveryTime));

    const std::optional<QString> folder = storedPath(m_preferences, customDestinationKey);
    // A fallback set here is not written, so a stored folder that is missing now, say on an
    // unmounted drive, stays in the store and is used again by a later run that finds it.
    setCustomDestinationURL(folder ? folder : downloadsFolder);
    // Assigned directly because the setter takes a plain QString and could not express "none".
    m_lastPanelFolder = storedPath(m_preferences, panelFolderKey);
    if (const std::optional<QVariant> skip = m_preferences.value(QLatin1String(skipExistingKey)))
        setSkipExisting(skip->toBool());

    ConversionSettings settings;
    if (const std::optional<QVariant> hardware = m_preferences.value(QLatin1String(hardwareKey)))
        settings.useHardwareAcceleration = hardware->toBool();
    setSettings(settings);
}

void UserSettings::store(const char *key, const QVariant &value)
{
    if (m_restoring)
        return;
    // An invalid QVariant stands for "no value" and removes the key, which is how clearing the
    // custom destination reaches the store.
    if (value.isValid())
        m_preferences.setValue(QLatin1String(key), value);
    else
        m_preferences.remove(QLatin1String(key));
}

void UserSettings::setAppearanceMode(AppearanceMode mode)
{
    m_appearanceMode = mode;
    Q_EMIT appearanceModeChanged();
    store(appearanceKey, rawValue(mode));
    // A restored mode is not applied here; it shows once applyAppearance() is called after
    // construction.
    if (!m_restoring)
        applyAppearance();
}

void UserSettings::setSettings(const ConversionSettings &settings)
{
    m_settings = settings;
    Q_EMIT settingsChanged();
    store(hardwareKey, settings.useHardwareAcceleration);
}

void UserSettings::setDestinationMode(DestinationMode mode)
{
    m_destinationMode = mode;
    Q_EMIT destinationModeChanged();
    store(destinationKey, rawValue(mode));
}

void UserSettings::setCustomDestinationURL(const std::optional<QString> &folder)
{
    m_customDestinationURL = folder;
    Q_EMIT customDestinationURLChanged();
    store(customDestinationKey, folder ? QVariant(*folder) : QVariant());
}

void UserSettings::setOverwriteExisting(bool overwrite)
{
    // Not stored, so each run starts with overwriting off.
    m_overwriteExisting = overwrite;
    Q_EMIT overwriteExistingChanged();
}

void UserSettings::setSkipExisting(bool skip)
{
    m_skipExisting = skip;
    Q_EMIT skipExistingChanged();
    store(skipExistingKey, skip);
}

void UserSettings::setLastPanelFolder(const QString &folder)
{
    m_lastPanelFolder = folder;
    store(panelFolderKey, folder);
}

void UserSettings::applyAppearance()
{
    if (m_appearance)
        m_appearance->apply(m_appearanceMode);
}

} // namespace pelko
