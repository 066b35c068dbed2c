#pragma once

#include <QHash>
#include <QSet>
#include <QStringList>

#include <optional>

namespace pelko {

// Options and operands of one command. "--name value" and "--name=value" both work;
// "--" ends the options so that file names starting with a dash can be given.
struct CliArguments {
    QSet<QString> flags;
    QHash<QString, QString> values;
    QStringList operands;

    [[nodiscard]] bool has(const QString &flag) const { return flags.contains(flag); }
    [[nodiscard]] std::optional<QString> value(const QString &option) const;

    // Absent on a usage error, with the reason in `error`. Names include the dashes.
    [[nodiscard]] static std::optional<CliArguments> parse(const QStringList &arguments,
                                                           const QStringList &flagNames,
                                                           const QStringList &valueNames,
                                                           QString &error);

    // Checks the options whose values name files: `--output` must name a folder, and
    // `--ffmpeg` an executable file, which it is then replaced by as an absolute path
    // (a bare name is looked up in PATH, as starting a process would). False on a
    // usage error, with the reason in `error`.
    [[nodiscard]] bool resolvePaths(QString &error);
};

} // namespace pelko
