/*
 * Derives the option names, the help and the reading of the conversion settings from one list of
 * fields, so these cannot drift apart. settingFlags and settingValues give the options without and
 * with a value, and applySettingOptions later looks the same names up in the parsed arguments. The
 * visitors are generic and tell switches from choices at compile time. --jobs is handled apart,
 * with its own help and apply function.
 */
#include "CliSettings.h"

namespace pelko {

namespace {

// One entry of the help: its heading, then its words from the 26th column on, in lines of at
// most 86 characters; a heading too long for that column has them on the lines below.
QString helpEntry(const QString &heading, const QString &words)
{
    constexpr qsizetype column = 25;
    constexpr qsizetype width = 86;
    const QString indent(column, u' ');
    QString text = QStringLiteral("  ") + heading;
    // Leaves at least two spaces before the words: "  --jobs N" has 10 characters and is padded to
    // 25, while anything over 23 moves the words to the next line.
    if (text.size() <= column - 2)
        text = text.leftJustified(column);
    else
        text += u'\n' + indent;
    // Without a line break lastIndexOf gives -1, so the line starts at 0.
    qsizetype lineStart = text.lastIndexOf(u'\n') + 1;
    bool lineEmpty = true;
    for (const QString &word : words.split(u' ')) {
        // The 1 is the space before the word: on a line of 80 characters a word of 5 still fits in
        // 86, one of 6 wraps. A word too long for any line is placed on an empty one instead of
        // wrapping again.
        if (!lineEmpty && text.size() - lineStart + 1 + word.size() > width) {
            text += u'\n' + indent;
            lineStart = text.size() - column;
            lineEmpty = true;
        }
        if (!lineEmpty)
            text += u' ';
        text += word;
        lineEmpty = false;
    }
    return text + u'\n';
}

// "--video-format F": the option and the initial of its last word.
template <CatalogEnum E> QString helpHeading(const SettingChoice<E> &field)
{
    const QString option = QLatin1String(field.option);
    return option + u' ' + option.section(u'-', -1).left(1).toUpper();
}

QStringList flagsOf(const SettingSwitch &field)
{
    QStringList flags;
    // Either flag may be null, and is then absent from both the help and the accepted flags.
    for (const char *flag : {field.onFlag, field.offFlag}) {
        if (flag)
            flags.append(QLatin1String(flag));
    }
    return flags;
}

QString helpHeading(const SettingSwitch &field)
{
    return flagsOf(field).join(QStringLiteral(", "));
}

template <CatalogEnum E> QString helpWords(const SettingChoice<E> &field)
{
    // A choice without its own help text lists the values it accepts.
    return field.help ? QString::fromUtf8(field.help) : field.valueNames().join(u' ');
}

QString helpWords(const SettingSwitch &field)
{
    return QString::fromUtf8(field.help);
}

} // namespace

QStringList settingFlags()
{
    QStringList flags;
    forEachSettingField([&flags](const auto &field) {
        // Has to be `if constexpr`: switches and choices have different members, so the branch for
        // the other kind would not compile.
        if constexpr (isSettingSwitch<decltype(field)>)
            flags.append(flagsOf(field));
    });
    return flags;
}

QStringList settingValues()
{
    QStringList names;
    forEachSettingField([&names](const auto &field) {
        if constexpr (!isSettingSwitch<decltype(field)>)
            names.append(QLatin1String(field.option));
    });
    return names;
}

QString settingsHelp()
{
    QString help;
    forEachSettingField(
        [&help](const auto &field) { help += helpEntry(helpHeading(field), helpWords(field)); });
    return help;
}

QString jobsHelp()
{
    return helpEntry(QStringLiteral("--jobs N"),
                     QStringLiteral("Files converted at once; 0 chooses automatically."));
}

bool applySettingOptions(const CliArguments &arguments, ConversionSettings &settings,
                         QString &error)
{
    // Fields are set one at a time, so after a false return `settings` may be partly changed and
    // should be dropped, as runPresets does.
    return allSettingFields([&](const auto &field) {
        if constexpr (isSettingSwitch<decltype(field)>) {
            // With neither flag the setting keeps its value; with both, the off flag wins because
            // it is read second.
            if (field.onFlag && arguments.has(QLatin1String(field.onFlag)))
                settings.*field.field = true;
            if (field.offFlag && arguments.has(QLatin1String(field.offFlag)))
                settings.*field.field = false;
        } else {
            const QString option = QLatin1String(field.option);
            const std::optional<QString> text = arguments.value(option);
            if (!text)
                return true;
            const auto value = field.valueNamed(*text);
            if (!value) {
                error = unknownSettingValue(option, *text, field.valueNames());
                return false;
            }
            settings.*field.field = *value;
        }
        return true;
    });
}

bool applyJobsOption(const CliArguments &arguments, ConversionSettings &settings, QString &error)
{
    const std::optional<QString> text = arguments.value(jobsOption);
    if (!text)
        return true;
    bool ok = false;
    const qint64 jobs = text->toLongLong(&ok);
    // Text that is no number or does not fit in 64 bits clears `ok`; "-1" parses but is refused by
    // the second test, and "0" passes as automatic.
    if (!ok || jobs < 0) {
        error = unknownSettingValue(
            jobsOption, *text,
            {QStringLiteral("0 (automatic)"), QStringLiteral("a positive count")});
        return false;
    }
    settings.maxConcurrentJobs = jobs;
    return true;
}

} // namespace pelko
