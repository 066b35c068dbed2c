#pragma once

#include "CliArguments.h"
#include "model/SettingsJson.h"

#include <optional>

namespace pelko {

// The conversion choices that convert and plan take as options and that a job line
// carries, each as `SettingFields` names it: the mode, formats, qualities, metadata and
// hardware switches.
[[nodiscard]] QStringList settingFlags();
[[nodiscard]] QStringList settingValues();
// Their help lines, as the usage texts show them.
[[nodiscard]] QString settingsHelp();

// Sets what the options name; false on a usage error, with the reason in `error`.
[[nodiscard]] bool applySettingOptions(const CliArguments &arguments, ConversionSettings &settings,
                                       QString &error);

// --jobs N: how many files a machine converts at once, 0 for automatic.
constexpr QLatin1String jobsOption("--jobs");
[[nodiscard]] QString jobsHelp();
// Sets `maxConcurrentJobs` from --jobs when given; false on a usage error.
[[nodiscard]] bool applyJobsOption(const CliArguments &arguments, ConversionSettings &settings,
                                   QString &error);

template <typename E> QStringList caseNames(const QList<E> &values)
{
    QStringList names;
    for (E value : values)
        names.append(caseName(value));
    return names;
}

} // namespace pelko
