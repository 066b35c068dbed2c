/*
 * Reads and writes presets as JSON and looks them up in a list by name. parse() works from the
 * outside in: size, JSON shape, version, count, then each entry through presetFromJson(), which
 * leaves the settings to settingsFromJson(). The first problem ends the reading with its reason in
 * `error`, and no partial list is returned. find() does the comparing of names, for parse() to
 * refuse duplicates and for put() to choose between replacing and appending.
 */
#include "Presets.h"

#include "SettingsJson.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

namespace pelko::PresetsFile {

namespace {

const QString versionKey = QStringLiteral("version");
const QString presetsKey = QStringLiteral("presets");
const QString nameKey = QStringLiteral("name");
const QString settingsKey = QStringLiteral("settings");

std::optional<Preset> presetFromJson(const QJsonValue &value, qsizetype index, QString &error)
{
    const QJsonObject object = value.toObject();
    const QJsonValue name = object.value(nameKey);
    const QJsonValue settings = object.value(settingsKey);
    // toObject() gives an empty object for any other kind of value, so the lookups above may come
    // before this test. Settings may be absent, but not null.
    if (!value.isObject() || !name.isString() || !(settings.isObject() || settings.isUndefined())) {
        error = QStringLiteral("preset %1 is not a name with settings").arg(index + 1);
        return std::nullopt;
    }
    // Comes before the messages that quote the name, which by then is known to be short and
    // without control characters.
    if (const std::optional<QString> problem = nameProblem(name.toString())) {
        error = QStringLiteral("preset %1: %2").arg(index + 1).arg(*problem);
        return std::nullopt;
    }
    for (const QString &key : object.keys()) {
        if (key != nameKey && key != settingsKey) {
            error = QStringLiteral("preset “%1”: unknown field %2").arg(name.toString(), key);
            return std::nullopt;
        }
    }
    QString settingsError;
    std::optional<ConversionSettings> read =
        settingsFromJson(settings.toObject(), MissingSettings::defaulted, settingsError);
    if (!read) {
        error = QStringLiteral("preset “%1”: %2").arg(name.toString(), settingsError);
        return std::nullopt;
    }
    return Preset{name.toString(), *read};
}

} // namespace

std::optional<QString> nameProblem(const QString &name)
{
    // Only the test trims: " a" keeps its space and is another name than "a".
    if (name.trimmed().isEmpty())
        return QStringLiteral("a preset needs a name");
    if (name.size() > maxNameLength)
        return QStringLiteral("a preset's name has at most %1 characters").arg(maxNameLength);
    for (const QChar c : name) {
        if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format ||
            c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            return QStringLiteral("a preset's name cannot hold control characters");
    }
    return std::nullopt;
}

std::optional<QList<Preset>> parse(const QByteArray &bytes, QString &error)
{
    if (bytes.size() > maxBytes) {
        error = QStringLiteral("the file is larger than %1 KiB").arg(maxBytes / 1024);
        return std::nullopt;
    }
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
        error = QStringLiteral("the file is not a presets file");
        return std::nullopt;
    }
    const QJsonObject root = document.object();
    const QJsonValue version = root.value(versionKey);
    const QJsonValue list = root.value(presetsKey);
    // JSON has one kind of number, so 1 and 1.0 both pass, while 0 and 1.5 do not.
    if (!version.isDouble() || version.toDouble() != std::floor(version.toDouble()) ||
        version.toDouble() < 1 || !list.isArray()) {
        error = QStringLiteral("the file is not a presets file");
        return std::nullopt;
    }
    // The local `version` hides the constant, hence the qualified name. The comparison is made in
    // doubles, so a huge number is not squeezed into an int first.
    if (version.toDouble() > PresetsFile::version) {
        error = QStringLiteral("the file is of a newer version (%1) than this program reads (%2)")
                    .arg(version.toInteger())
                    .arg(PresetsFile::version);
        return std::nullopt;
    }
    const QJsonArray entries = list.toArray();
    if (entries.size() > maxCount) {
        error = QStringLiteral("the file holds more than %1 presets").arg(maxCount);
        return std::nullopt;
    }
    QList<Preset> presets;
    for (qsizetype i = 0; i < entries.size(); ++i) {
        std::optional<Preset> preset = presetFromJson(entries[i], i, error);
        if (!preset)
            return std::nullopt;
        if (find(presets, preset->name) != presets.cend()) {
            error = QStringLiteral("the file names the preset “%1” twice").arg(preset->name);
            return std::nullopt;
        }
        presets.append(*preset);
    }
    return presets;
}

// Checks no limits itself: parse() refuses the result if a name is invalid or repeated, or if
// there are too many presets.
QByteArray serialize(const QList<Preset> &presets)
{
    QJsonArray list;
    for (const Preset &preset : presets)
        list.append(
            QJsonObject{{nameKey, preset.name}, {settingsKey, settingsJson(preset.settings)}});
    return QJsonDocument(QJsonObject{{versionKey, version}, {presetsKey, list}}).toJson();
}

QList<Preset>::const_iterator find(const QList<Preset> &presets, const QString &name)
{
    return std::find_if(presets.cbegin(), presets.cend(),
                        [&name](const Preset &preset) { return preset.name == name; });
}

void put(QList<Preset> &presets, const Preset &preset)
{
    const auto found = find(presets, preset.name);
    // A replaced preset keeps its place in the list. The const iterator is turned into an index
    // before the non-const operator[] runs, since that may detach the list and leave the iterator
    // pointing at the old data.
    if (found == presets.cend())
        presets.append(preset);
    else
        presets[found - presets.cbegin()] = preset;
}

} // namespace pelko::PresetsFile
