/*
 * Turns settings into JSON and back by walking the table of setting fields, so a field added there
 * is written and read without further code here. In both directions `if constexpr` picks the
 * branch for a switch or a choice, as the two field types have different members. Reading fills a
 * local record, which is returned only if every field and every key passes.
 */
#include "SettingsJson.h"

namespace pelko {

QString unknownSettingValue(const QString &name, const QString &text, const QStringList &accepted)
{
    return QStringLiteral("unknown %1 %2; accepted: %3").arg(name, text, accepted.join(u' '));
}

QJsonObject settingsJson(const ConversionSettings &settings)
{
    QJsonObject object;
    forEachSettingField([&](const auto &field) {
        if constexpr (isSettingSwitch<decltype(field)>)
            object.insert(QLatin1String(field.key), settings.*field.field);
        else
            object.insert(QLatin1String(field.key), field.nameOf(settings.*field.field));
    });
    return object;
}

std::optional<ConversionSettings> settingsFromJson(const QJsonObject &object,
                                                   MissingSettings missing, QString &error)
{
    ConversionSettings settings;
    QStringList known;
    const bool read = allSettingFields([&](const auto &field) {
        const QString key = QLatin1String(field.key);
        known.append(key);
        const QJsonValue value = object.value(key);
        // A JSON null is not undefined, so it is refused below even where a missing setting would
        // take its default.
        if (value.isUndefined()) {
            bool mayBeMissing = missing == MissingSettings::defaulted;
            // A switch has no addedLater, so under refusedUnlessAddedLater it must be present.
            if constexpr (!isSettingSwitch<decltype(field)>)
                mayBeMissing = mayBeMissing || field.addedLater;
            if (mayBeMissing) {
                settings.*field.field = field.defaultValue;
                return true;
            }
        }
        // A missing setting that may not be missing arrives here undefined, neither bool nor
        // string, so one message covers both cases.
        if constexpr (isSettingSwitch<decltype(field)>) {
            if (!value.isBool()) {
                error = QStringLiteral("the setting %1 is missing or not true or false").arg(key);
                return false;
            }
            settings.*field.field = value.toBool();
        } else {
            if (!value.isString()) {
                error = QStringLiteral("the setting %1 is missing or not text").arg(key);
                return false;
            }
            const auto named = field.valueNamed(value.toString());
            if (!named) {
                error = unknownSettingValue(key, value.toString(), field.valueNames());
                return false;
            }
            settings.*field.field = *named;
        }
        return true;
    });
    if (!read)
        return std::nullopt;
    // `known` is complete only after a walk through all the fields, so this has to follow the
    // return above.
    for (const QString &key : object.keys()) {
        if (!known.contains(key)) {
            error = QStringLiteral("unknown setting %1").arg(key);
            return std::nullopt;
        }
    }
    return settings;
}

} // namespace pelko
