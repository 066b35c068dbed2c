#pragma once

#include "engine/OutputNaming.h"
#include "model/ConversionSettings.h"
#include "platform/DesktopServices.h"

#include <QObject>
#include <QVariant>

#include <optional>

namespace pelko {

class PreferenceStore;

// The user's choices: the look, the conversion settings, where results go. The look, the
// destination, the hardware switch, whether files already converted are skipped and the
// folder the last panel showed are kept in the preference store across runs.
// Main thread only.
class UserSettings : public QObject {
    Q_OBJECT

public:
    static constexpr const char *appearanceKey = "pelko.appearanceMode";
    static constexpr const char *destinationKey = "pelko.destinationMode";
    static constexpr const char *customDestinationKey = "pelko.customDestinationPath";
    static constexpr const char *hardwareKey = "pelko.hardwareAcceleration";
    static constexpr const char *panelFolderKey = "pelko.lastPanelFolder";
    static constexpr const char *skipExistingKey = "pelko.skipExisting";

    // Restores the stored choices; a stored destination that no longer exists gives way to
    // `downloadsFolder`, a panel's folder that no longer exists to none. `appearance` may be absent
    // (a headless front end).
    UserSettings(PreferenceStore &preferences, AppearanceApplier *appearance,
                 std::optional<QString> downloadsFolder, QObject *parent = nullptr);

    [[nodiscard]] AppearanceMode appearanceMode() const { return m_appearanceMode; }
    void setAppearanceMode(AppearanceMode mode);
    [[nodiscard]] const ConversionSettings &settings() const { return m_settings; }
    void setSettings(const ConversionSettings &settings);
    [[nodiscard]] DestinationMode destinationMode() const { return m_destinationMode; }
    void setDestinationMode(DestinationMode mode);
    [[nodiscard]] const std::optional<QString> &customDestinationURL() const
    {
        return m_customDestinationURL;
    }
    void setCustomDestinationURL(const std::optional<QString> &folder);
    [[nodiscard]] bool overwriteExisting() const { return m_overwriteExisting; }
    void setOverwriteExisting(bool overwrite);
    // Whether a batch leaves out the files whose output is already there and up to date.
    [[nodiscard]] bool skipExisting() const { return m_skipExisting; }
    void setSkipExisting(bool skip);
    // What a batch does with what stands at its outputs' names.
    [[nodiscard]] ExistingOutputs existingOutputs() const
    {
        return {.overwrite = m_overwriteExisting, .skipUpToDate = m_skipExisting};
    }
    // Where the last confirmed panel was, which the next one opens in.
    [[nodiscard]] const std::optional<QString> &lastPanelFolder() const
    {
        return m_lastPanelFolder;
    }
    void setLastPanelFolder(const QString &folder);

    void applyAppearance();

Q_SIGNALS:
    void appearanceModeChanged();
    void settingsChanged();
    void destinationModeChanged();
    void customDestinationURLChanged();
    void overwriteExistingChanged();
    void skipExistingChanged();

private:
    void restore(const std::optional<QString> &downloadsFolder);
    void store(const char *key, const QVariant &value);

    PreferenceStore &m_preferences;
    AppearanceApplier *m_appearance;
    bool m_restoring = true;
    AppearanceMode m_appearanceMode = AppearanceMode::system;
    ConversionSettings m_settings;
    DestinationMode m_destinationMode = DestinationMode::askEveryTime;
    std::optional<QString> m_customDestinationURL;
    bool m_overwriteExisting = false;
    bool m_skipExisting = false;
    std::optional<QString> m_lastPanelFolder;
};

} // namespace pelko
