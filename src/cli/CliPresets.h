#pragma once

#include "CliApplication.h"

namespace pelko {

// --preset NAME of convert and plan: the stored preset's settings, under any option given.
constexpr QLatin1String presetOption("--preset");
[[nodiscard]] QString presetHelp();
// Gives `arguments` the preset's value of every setting they do not set themselves, so that
// an option given always wins; false with the reason in `error` for an unknown preset or a
// presets file that is refused.
[[nodiscard]] bool applyPresetOption(CliArguments &arguments, QString &error);

[[nodiscard]] QStringList presetsFlags();
[[nodiscard]] QStringList presetsValues();
[[nodiscard]] QString presetsUsage();
// presets list|save|delete|export|import.
[[nodiscard]] QCoro::Task<int> runPresets(CliArguments arguments, CliEnvironment environment);

} // namespace pelko
