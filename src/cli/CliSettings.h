#pragma once

#include "CliArguments.h"
#include "model/ConversionSettings.h"

#include <QJsonObject>

#include <optional>

namespace pelko {

// The conversion choices that convert and plan take as options and that a job line
// carries: the mode, formats, qualities, metadata and hardware switches.
[[nodiscard]] QStringList settingFlags();
[[nodiscard]] QStringList settingValues();
// Their help lines, as the usage texts show them.
[[nodiscard]] QString settingsHelp();

// Sets what the options name; false on a usage error, with the reason in `error`.
[[nodiscard]] bool applySettingOptions(const CliArguments &arguments, ConversionSettings &settings,
                                       QString &error);

// Every choice above by its field name, with its case name or switch: enough for another
// machine to rebuild the same settings whatever its own preferences.
[[nodiscard]] QJsonObject settingsJson(const ConversionSettings &settings);
// The reverse, with every choice present and nothing else; absent with the reason in
// `error` otherwise.
[[nodiscard]] std::optional<ConversionSettings> settingsFromJson(const QJsonObject &object,
                                                                 QString &error);

// --jobs N: how many files a machine converts at once, 0 for automatic.
constexpr QLatin1String jobsOption("--jobs");
[[nodiscard]] QString jobsHelp();
// Sets `maxConcurrentJobs` from --jobs when given; false on a usage error.
[[nodiscard]] bool applyJobsOption(const CliArguments &arguments, ConversionSettings &settings,
                                   QString &error);

// Case names always work; integer-coded options also take their number.
template <CatalogEnum E> std::optional<E> parseCase(const QString &text)
{
    for (E value : allCases<E>()) {
        if (text == caseName(value))
            return value;
    }
    if constexpr (IntegerRawEnum<E>) {
        bool ok = false;
        const qint64 number = text.toLongLong(&ok);
        if (ok)
            return fromRawValue<E>(number);
    }
    return std::nullopt;
}

template <typename E> QStringList caseNames(const QList<E> &values)
{
    QStringList names;
    for (E value : values)
        names.append(caseName(value));
    return names;
}

template <CatalogEnum E> QStringList allCaseNames()
{
    const auto cases = allCases<E>();
    return caseNames(QList<E>(cases.begin(), cases.end()));
}

} // namespace pelko
