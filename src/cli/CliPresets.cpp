/*
 * Carries out the presets command and the --preset option on top of PresetStore. runPresets takes
 * the action from the operands, checks how many operands are left, has the store do the work and
 * turns the result into an exit status at its end. applyPresetOption edits the parsed arguments
 * rather than a settings object: it fills in the preset's values as if they had been typed, so it
 * must run before applySettingOptions reads those arguments. Reasons for a failure travel in an
 * error string that the helper failed prints.
 */
#include "CliPresets.h"

#include "CliSettings.h"
#include "model/OutsideText.h"
#include "state/PresetStore.h"

#include <QJsonDocument>

namespace pelko {

namespace {

// "videoToAudio: mp3 best": the mode, then the format and quality it converts with.
QString summary(const ConversionSettings &settings)
{
    // Modes other than videoToVideo are summed up by their audio codec and quality.
    const QString formats =
        settings.mode == ConversionMode::videoToVideo
            ? caseName(settings.videoFormat) + u' ' + caseName(settings.videoQuality)
            : caseName(settings.audioCodec) + u' ' + caseName(settings.audioQuality);
    return caseName(settings.mode) + QStringLiteral(": ") + formats;
}

// The status is the same for a wrong command line, an unknown preset and a file the store refuses,
// as the usage text promises.
int failed(CliEnvironment &environment, const QString &error)
{
    environment.err << errorLine(error) << '\n';
    return CliExit::usage;
}

int list(const QList<Preset> &presets, bool json, CliEnvironment &environment)
{
    for (const Preset &preset : presets) {
        // Compact JSON has no line breaks, so each preset stays on one line with its name exact.
        // The text form prints the name as outside text, then a tab and the summary.
        if (json)
            environment.out << QJsonDocument(QJsonObject{{QStringLiteral("name"), preset.name},
                                                         {QStringLiteral("settings"),
                                                          settingsJson(preset.settings)}})
                                   .toJson(QJsonDocument::Compact)
                            << '\n';
        else
            environment.out << printedOutsideText(preset.name) << '\t' << summary(preset.settings)
                            << '\n';
    }
    return CliExit::ok;
}

} // namespace

QString presetHelp()
{
    return QStringLiteral("  --preset NAME          Start from the saved preset NAME; any setting "
                          "given\n"
                          "                         as an option wins over it, before or after "
                          "it.\n");
}

bool applyPresetOption(CliArguments &arguments, QString &error)
{
    const std::optional<QString> name = arguments.value(presetOption);
    if (!name)
        return true;
    // When loading fails, the reason is already in `error` and is handed on as it is.
    const std::optional<QList<Preset>> presets = PresetStore().load(error);
    if (!presets)
        return false;
    const auto preset = PresetsFile::find(*presets, *name);
    if (preset == presets->cend()) {
        error = PresetStore::noPreset(*name);
        return false;
    }
    // Only gaps are filled. If the preset names one video format and the user typed --video-format
    // with another, that option is already in `values` and stays, while the untyped options get
    // the preset's names.
    forEachSettingField([&](const auto &field) {
        const auto value = preset->settings.*field.field;
        if constexpr (isSettingSwitch<decltype(field)>) {
            // A switch can lack a flag for one of its states. When the preset's state has none,
            // nothing is inserted and applySettingOptions leaves that setting as it found it.
            const char *flag = value ? field.onFlag : field.offFlag;
            // Either flag counts as given. Checking only the preset's own flag would put both in
            // the arguments, and applySettingOptions then lets the off flag win, even over a typed
            // on flag.
            const bool given = (field.onFlag && arguments.has(QLatin1String(field.onFlag))) ||
                               (field.offFlag && arguments.has(QLatin1String(field.offFlag)));
            if (flag && !given)
                arguments.flags.insert(QLatin1String(flag));
        } else {
            const QString option = QLatin1String(field.option);
            // The value goes in by name, because applySettingOptions will read it back with
            // valueNamed.
            if (!arguments.values.contains(option))
                arguments.values.insert(option, field.nameOf(value));
        }
    });
    return true;
}

QStringList presetsFlags()
{
    // One set of flags serves all actions: list reads --json, save reads the settings.
    return QStringList{QStringLiteral("--json")} + settingFlags();
}

QStringList presetsValues()
{
    return settingValues();
}

QString presetsUsage()
{
    return QStringLiteral(
               "Usage: pelko-converter-cli presets list [--json]\n"
               "       pelko-converter-cli presets save NAME [OPTIONS]\n"
               "       pelko-converter-cli presets delete NAME\n"
               "       pelko-converter-cli presets export NAME FILE\n"
               "       pelko-converter-cli presets import FILE\n"
               "\n"
               "Keep named sets of conversion settings, which convert and plan take with\n"
               "--preset NAME, and which the window's Presets menu shares. save keeps the\n"
               "defaults changed by the options below, in place of a preset of that name;\n"
               "export writes a new file; import adds a file's presets, in place of those of\n"
               "their names.\n"
               "\n") +
           settingsHelp() +
           QStringLiteral("  --json                 list: print one JSON object per preset and "
                          "line.\n"
                          "\n"
                          "Presets are kept in $XDG_CONFIG_HOME/pelko-converter/presets.json.\n"
                          "Exit status: 0 done, 2 usage error, unknown preset or refused file.\n");
}

QCoro::Task<int> runPresets(CliArguments arguments, CliEnvironment environment)
{
    // Needs at least one operand, since takeFirst must not be called on an empty list.
    const QString action = arguments.operands.takeFirst();
    // The operands expected after the action, with -1 for an unknown action. "export NAME FILE"
    // leaves two once the action is taken, which matches its 2.
    const qsizetype operands = action == QLatin1String("list")     ? 0
                               : action == QLatin1String("export") ? 2
                               : action == QLatin1String("save") ||
                                       action == QLatin1String("delete") ||
                                       action == QLatin1String("import")
                                   ? 1
                                   : -1;
    if (operands < 0)
        co_return failed(environment, QStringLiteral("unknown presets action: ") + action);
    // Past this check the accesses to first() and operands[1] below are within range; list, which
    // has no operand, returns before them.
    if (arguments.operands.size() != operands)
        co_return failed(
            environment,
            QStringLiteral("presets %1 takes %2 argument(s)").arg(action).arg(operands));
    const PresetStore store;
    QString error;
    if (action == QLatin1String("list")) {
        const std::optional<QList<Preset>> presets = store.load(error);
        co_return presets ? list(*presets, arguments.has(QStringLiteral("--json")), environment)
                          : failed(environment, error);
    }
    // For import this operand is the path of the file to read, not a preset name.
    const QString name = arguments.operands.first();
    bool done = false;
    if (action == QLatin1String("save")) {
        ConversionSettings settings;
        // Starts from default settings, and a bad option value ends the expression before the
        // store is touched.
        done =
            applySettingOptions(arguments, settings, error) && store.save({name, settings}, error);
    } else if (action == QLatin1String("delete")) {
        done = store.remove(name, error);
    } else if (action == QLatin1String("export")) {
        if (const std::optional<QList<Preset>> presets = store.load(error)) {
            const auto found = PresetsFile::find(*presets, name);
            if (found == presets->cend())
                error = PresetStore::noPreset(name);
            else
                done = PresetStore::exportTo(arguments.operands[1], {*found}, error);
        }
    } else {
        const std::optional<QList<Preset>> imported = PresetStore::readFile(name, error);
        // An unreadable file leaves the store alone, as update is then not called. The limit is
        // checked after all presets are put in, because one that replaces a namesake does not make
        // the list longer.
        done = imported &&
               store.update(
                   [&](QList<Preset> &presets, QString &problem) {
                       for (const Preset &preset : *imported)
                           PresetsFile::put(presets, preset);
                       if (presets.size() <= PresetsFile::maxCount)
                           return true;
                       problem = QStringLiteral("more than %1 presets").arg(PresetsFile::maxCount);
                       return false;
                   },
                   error);
        if (done)
            environment.out << QStringLiteral("imported %1 preset(s)").arg(imported->size())
                            << '\n';
    }
    // Save, delete, export and import all end here, so a branch that leaves `done` false must have
    // put its reason in `error`.
    co_return done ? CliExit::ok : failed(environment, error);
}

} // namespace pelko
