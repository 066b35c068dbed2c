/*
 * Turns a planned conversion into a line of JSON and back. Writing trusts the struct, while
 * reading checks the line step by step, from its shape through its paths and settings to how these
 * fit together, and stops at the first failure with its reason in `error`. Both directions share
 * the same three keys.
 */
#include "PlannedJob.h"

#include "CliSettings.h"
#include "engine/FileIdentity.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace pelko {

namespace {

const QString inputKey = QStringLiteral("input");
const QString outputKey = QStringLiteral("output");
const QString settingsKey = QStringLiteral("settings");

// An absolute path as the system reads it: a NUL would end it early.
std::optional<QString> pathOf(const QJsonObject &object, const QString &key, QString &error)
{
    const QJsonValue value = object.value(key);
    const QString path = value.toString();
    if (!value.isString() || !path.startsWith(u'/') || path.contains(QChar(0))) {
        error = QStringLiteral("%1 is missing or not an absolute path").arg(key);
        return std::nullopt;
    }
    return path;
}

} // namespace

// Stays on one line whatever the paths hold, as JSON escapes a line feed inside a string.
QByteArray PlannedJob::toJsonLine() const
{
    const QJsonObject object{
        {inputKey, input},
        {outputKey, output},
        {settingsKey, settingsJson(settings)},
    };
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

std::optional<PlannedJob> PlannedJob::fromJsonLine(const QByteArray &line, QString &error)
{
    QJsonParseError parsing;
    const QJsonDocument document = QJsonDocument::fromJson(line, &parsing);
    if (parsing.error != QJsonParseError::NoError || !document.isObject()) {
        error = QStringLiteral("not a JSON object");
        return std::nullopt;
    }
    const QJsonObject object = document.object();
    // Checked before the values, so a misspelt key is named itself: "ouput" is reported as
    // unknown, not as a missing output.
    for (const QString &key : object.keys()) {
        if (key != inputKey && key != outputKey && key != settingsKey) {
            error = QStringLiteral("unknown key %1").arg(key);
            return std::nullopt;
        }
    }
    const std::optional<QString> input = pathOf(object, inputKey, error);
    // Looked up only after a good input, so the input's error is not overwritten, and the one test
    // below covers both.
    const std::optional<QString> output = input ? pathOf(object, outputKey, error) : std::nullopt;
    if (!output)
        return std::nullopt;
    if (!object.value(settingsKey).isObject()) {
        error = QStringLiteral("settings is missing or not an object");
        return std::nullopt;
    }
    const std::optional<ConversionSettings> settings = settingsFromJson(
        object.value(settingsKey).toObject(), MissingSettings::refusedUnlessAddedLater, error);
    if (!settings)
        return std::nullopt;
    const QString extension = settings->targetFileExtension();
    // The dot and the case count: for mp4, /out/a.mp4 passes, while /out/amp4 and /out/a.MP4 are
    // refused.
    if (!output->endsWith(QLatin1Char('.') + extension)) {
        error = QStringLiteral("the output does not end in .%1, the extension of its format")
                    .arg(extension);
        return std::nullopt;
    }
    FileLookup lookup;
    // Compares the files, not the strings, since two different paths can lead to one file, through
    // a link for example, and converting would then write over the source.
    if (lookup(*output).isSameFile(lookup(*input))) {
        error = QStringLiteral("the output is the source");
        return std::nullopt;
    }
    return PlannedJob{*input, *output, *settings};
}

} // namespace pelko
