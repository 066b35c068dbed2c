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
};

} // namespace pelko
