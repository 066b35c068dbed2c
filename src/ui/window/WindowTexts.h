#pragma once

#include "model/ConversionSettings.h"
#include "toolchain/FFmpegInstallation.h"

#include <QList>
#include <QString>

#include <optional>

namespace pelko {
class PreferenceStore;
}

// The texts of the main window, its top bar, popover and FFmpeg screens, and the About
// window that depend on state. The views only place them.
namespace pelko::WindowTexts {

// "Video → Video", "Video → Audio", "Audio → Audio".
[[nodiscard]] QString modeLabel(ConversionMode mode);
[[nodiscard]] QString modeSymbol(ConversionMode mode);
// "Auto", "Light", "Dark".
[[nodiscard]] QString appearanceName(AppearanceMode mode);
[[nodiscard]] QString appearanceSymbol(AppearanceMode mode);
// "Theme: " and the name.
[[nodiscard]] QString appearanceTooltip(AppearanceMode mode);

// The version, with " • GPU Ready" when a hardware video encoder is listed or a GPU
// encoder confirmed; empty without an installation.
[[nodiscard]] QString statusLine(const std::optional<FFmpegInstallation> &installation);
// What Auto would choose for these settings, whatever job count is chosen now.
[[nodiscard]] QString concurrencyNote(const ConversionSettings &settings, int coreCount);

struct ConcurrencyChoice {
    QString title;
    int value;
};
[[nodiscard]] QList<ConcurrencyChoice> concurrencyChoices();

[[nodiscard]] QString ffmpegPathText(const std::optional<FFmpegInstallation> &installation);
// "Reset to Auto" is offered while a custom ffmpeg path is stored as text.
[[nodiscard]] bool showsResetToAuto(const PreferenceStore &preferences);

// The command that installs FFmpeg on the system /etc/os-release describes.
[[nodiscard]] QString installCommand(const QString &osReleaseText);

[[nodiscard]] QString donateTooltip(const QString &supportAddress);
// The host of a web address without a leading "www.", shown as a link's label.
[[nodiscard]] QString hostLabel(const QString &address);
// "Version " and the short version; "1.5.1" stands in for a missing one.
[[nodiscard]] QString versionLine(const QString &shortVersion);
// "Stop 3 conversions and quit?", asked before quitting during a batch.
[[nodiscard]] QString quitQuestion(int unfinishedCount);

} // namespace pelko::WindowTexts
