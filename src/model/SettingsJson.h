#pragma once

#include "SettingFields.h"

#include <QJsonObject>

#include <optional>

namespace pelko {

// "unknown NAME TEXT; accepted: A B C": an option's or a setting's value that is none of its
// names.
[[nodiscard]] QString unknownSettingValue(const QString &name, const QString &text,
                                          const QStringList &accepted);

// Every setting of `SettingFields` by its key, with its case name or true or false: enough
// for another machine to rebuild the same settings whatever its own preferences.
[[nodiscard]] QJsonObject settingsJson(const ConversionSettings &settings);

// What a reader does with a setting its object leaves out.
enum class MissingSettings {
    // Only the settings added later may be absent (a job line of an older plan).
    refusedUnlessAddedLater,
    // Any may be absent and takes its default (a preset saved by an older version).
    defaulted,
};

// The reverse of settingsJson; a key or value of none of the settings, or a missing setting
// that `missing` refuses, gives no settings and the reason in `error`.
[[nodiscard]] std::optional<ConversionSettings>
settingsFromJson(const QJsonObject &object, MissingSettings missing, QString &error);

} // namespace pelko
