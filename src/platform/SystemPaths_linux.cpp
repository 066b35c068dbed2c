/*
 * Each call works the location out afresh from the executable's folder, the environment or the
 * user database; nothing is cached or created.
 */
#include "SystemPaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <pwd.h>
#include <unistd.h>

namespace pelko::SystemPaths {

std::optional<QString> applicationResourcesFolder()
{
    // An executable in /usr/bin gives /usr/share/pelko-converter: cleanPath folds the `..` in the
    // text alone, without following links.
    const QString folder = QDir::cleanPath(QCoreApplication::applicationDirPath() +
                                           QStringLiteral("/../share/pelko-converter"));
    if (!QFileInfo(folder).isDir())
        return std::nullopt;
    return folder;
}

QString loginShell()
{
    const QString fromEnvironment = qEnvironmentVariable("SHELL");
    if (!fromEnvironment.isEmpty())
        return fromEnvironment;
    // The user database is asked only when SHELL is unset or empty; a missing entry or blank shell
    // field ends at /bin/sh.
    if (const passwd *entry = ::getpwuid(::getuid()); entry && entry->pw_shell && *entry->pw_shell)
        return QString::fromLocal8Bit(entry->pw_shell);
    return QStringLiteral("/bin/sh");
}

QString applicationStateFolder()
{
    // A relative value is invalid by the base directory rules and is passed over.
    const QString state = qEnvironmentVariable("XDG_STATE_HOME");
    const QString base =
        QDir::isAbsolutePath(state) ? state : QDir::homePath() + QStringLiteral("/.local/state");
    return QDir::cleanPath(base + QStringLiteral("/pelko-converter"));
}

} // namespace pelko::SystemPaths
