/*
 * Sorts the arguments of one command into flags, option values and operands, then checks the
 * values that name files. The parsing step never touches the file system; the path check runs on
 * its result and may rewrite one stored value in place. Both report a failure through the caller's
 * error string.
 */
#include "CliArguments.h"

#include <QFileInfo>
#include <QStandardPaths>

namespace pelko {

std::optional<QString> CliArguments::value(const QString &option) const
{
    const auto found = values.constFind(option);
    return found == values.cend() ? std::nullopt : std::optional(*found);
}

std::optional<CliArguments> CliArguments::parse(const QStringList &arguments,
                                                const QStringList &flagNames,
                                                const QStringList &valueNames, QString &error)
{
    CliArguments parsed;
    bool optionsEnded = false;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &argument = arguments[i];
        // A lone "-" is an operand, and after "--" everything is, even "--json".
        if (optionsEnded || !argument.startsWith(u'-') || argument == QLatin1String("-")) {
            parsed.operands.append(argument);
            continue;
        }
        if (argument == QLatin1String("--")) {
            optionsEnded = true;
            continue;
        }
        const qsizetype equals = argument.indexOf(u'=');
        const QString name = equals < 0 ? argument : argument.left(equals);
        // A flag given a value, such as --json=1, fails this test and, unless it is also a value
        // option, is reported as unknown.
        if (flagNames.contains(name) && equals < 0) {
            parsed.flags.insert(name);
        } else if (valueNames.contains(name)) {
            if (equals >= 0) {
                // Only the first equals sign splits: --output=a=b stores "a=b", and --output=
                // stores an empty value.
                parsed.values.insert(name, argument.sliced(equals + 1));
            } else if (i + 1 < arguments.size()) {
                // The next argument is taken even if it starts with a dash. A repeated option
                // keeps its last value.
                parsed.values.insert(name, arguments[++i]);
            } else {
                error = name + QStringLiteral(" needs a value");
                return std::nullopt;
            }
        } else {
            error = QStringLiteral("unknown option: ") + name;
            return std::nullopt;
        }
    }
    return parsed;
}

bool CliArguments::resolvePaths(QString &error)
{
    if (const std::optional<QString> output = value(QStringLiteral("--output"));
        output && output->isEmpty()) {
        error = QStringLiteral("--output needs a folder");
        return false;
    }
    const auto ffmpeg = values.find(QStringLiteral("--ffmpeg"));
    if (ffmpeg == values.end())
        return true;
    const QString given = *ffmpeg;
    // "bin/ffmpeg" is resolved against the current directory, "ffmpeg" is searched for in PATH,
    // and an empty value stays empty and fails below.
    const QString resolved = given.contains(u'/') ? QFileInfo(given).absoluteFilePath()
                             : given.isEmpty()    ? QString()
                                                  : QStandardPaths::findExecutable(given);
    const QFileInfo program(resolved);
    if (resolved.isEmpty() || !program.isFile() || !program.isExecutable()) {
        error = QStringLiteral("--ffmpeg %1: not an executable file").arg(given);
        return false;
    }
    *ffmpeg = resolved;
    return true;
}

} // namespace pelko
