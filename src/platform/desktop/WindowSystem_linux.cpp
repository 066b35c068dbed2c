/*
 * Settles which window system the program starts with: leave Qt's pick alone, force X11 through
 * the environment, or give up with a message on stderr. The environment and the installed plugins
 * are first gathered into one session value, and the choice is worked out from that value alone.
 * The choice walks the platforms in the order Qt would try them and steps in only where a Wayland
 * plugin is missing. It has to run before the application object is created, since Qt reads
 * QT_QPA_PLATFORM at that point.
 */
#include "WindowSystem.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QPluginLoader>

#include <cstdio>

namespace pelko {

namespace {

// As Qt 6.4 orders them on Linux without QT_QPA_PLATFORM: Wayland first in a Wayland
// session, then X11, which is also its default.
QList<QByteArray> platformsQtTries(const WindowSystemSession &session)
{
    // A request is taken as written, with nothing added: "wayland;xcb" gives two entries,
    // "wayland" just one.
    if (!session.requested.isEmpty())
        return session.requested.split(';');
    QList<QByteArray> order;
    if (session.waylandDisplay || session.waylandSession)
        order.append("wayland");
    order.append("xcb");
    return order;
}

// The folders Qt looks in for platform plugins; the plugins' metadata is read without
// loading them.
QStringList installedPlatformPlugins()
{
    QStringList folders;
    // This folder is searched as it is, while the library paths get "/platforms" appended.
    if (const QString own = qEnvironmentVariable("QT_QPA_PLATFORM_PLUGIN_PATH"); !own.isEmpty())
        folders.append(own);
    for (const QString &path : QCoreApplication::libraryPaths())
        folders.append(path + QStringLiteral("/platforms"));
    QStringList keys;
    for (const QString &folder : std::as_const(folders)) {
        const QDir dir(folder);
        for (const QString &file : dir.entryList(QDir::Files)) {
            const QPluginLoader plugin(dir.filePath(file));
            // A file without plugin metadata gives an empty array here and so adds no key.
            const QJsonArray names = plugin.metaData()
                                         .value(QLatin1String("MetaData"))
                                         .toObject()
                                         .value(QLatin1String("Keys"))
                                         .toArray();
            for (const QJsonValue &name : names)
                keys.append(name.toString().toLower());
        }
    }
    return keys;
}

} // namespace

WindowSystemSession WindowSystemSession::current()
{
    return {
        .requested = qgetenv("QT_QPA_PLATFORM"),
        .waylandDisplay = !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"),
        .waylandSession = qgetenv("XDG_SESSION_TYPE") == "wayland",
        .x11Display = !qEnvironmentVariableIsEmpty("DISPLAY"),
        .installedPlugins = installedPlatformPlugins(),
    };
}

WindowSystemStart chooseWindowSystem(const WindowSystemSession &session)
{
    bool waylandMissing = false;
    for (const QByteArray &entry : platformsQtTries(session)) {
        // Only the part before a colon names the plugin: "Wayland:x" becomes "wayland". An empty
        // entry still splits into one part, so constFirst has something to return.
        const QString name = QString::fromLatin1(entry.split(':').constFirst()).trimmed().toLower();
        const bool installed = !name.isEmpty() && session.installedPlugins.contains(name);
        if (name.startsWith(QLatin1String("wayland"))) {
            if (installed)
                return WindowSystemStart::asQtChooses;
            waylandMissing = true;
            continue;
        }
        // Qt passes over a plugin it cannot find.
        if (!installed)
            continue;
        // Qt's first choice is no Wayland, or the user named a way past a missing one.
        if (!waylandMissing || name != QLatin1String("xcb"))
            return WindowSystemStart::asQtChooses;
        // With only xcb installed in a Wayland session, "wayland" sets the flag and "xcb" ends up
        // here, so DISPLAY decides below.
        break;
    }
    if (!waylandMissing)
        return WindowSystemStart::asQtChooses;
    return session.x11Display ? WindowSystemStart::x11 : WindowSystemStart::none;
}

bool prepareWindowSystem()
{
    switch (chooseWindowSystem(WindowSystemSession::current())) {
    case WindowSystemStart::asQtChooses:
        return true;
    case WindowSystemStart::x11:
        // Replaces a request by the user as well.
        qputenv("QT_QPA_PLATFORM", "xcb");
        return true;
    case WindowSystemStart::none:
        std::fputs("No window system to show the window: Wayland needs Qt's Wayland plugin "
                   "(install the package qt6-wayland), and there is no X11 display (DISPLAY "
                   "is unset).\n",
                   stderr);
        return false;
    }
    return false;
}

} // namespace pelko
