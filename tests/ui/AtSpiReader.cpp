/*
 * Reads and operates another program through AT-SPI calls on a private D-Bus. start() has to
 * succeed first, as it makes the connection that the calls use; the program then runs with the
 * environment from session(), and findApplication() picks the bus name that call() addresses.
 * Names, roles, states, texts and children are each fetched by object path through call(), with
 * nothing cached, and the searches walk the tree with those same methods.
 */
#include "AtSpiReader.h"

#include <QDBusArgument>
#include <QDBusObjectPath>
#include <QDBusVariant>

namespace pelko::uitest {

namespace {

const QString accessibleInterface = QStringLiteral("org.a11y.atspi.Accessible");
// QtDBus keeps connections by name for the whole process, and connecting again under a name in use
// returns the existing connection. Two readers alive at once would therefore share the first one's
// bus.
const QString connectionName = QStringLiteral("atspi");

} // namespace

AtSpiReader::~AtSpiReader()
{
    if (m_reader) {
        // The handle is dropped first, so that removing the name can close the connection. This
        // runs before the members are destroyed, while the bus and the registered m_service still
        // exist.
        m_reader.reset();
        QDBusConnection::disconnectFromBus(connectionName);
    }
}

bool AtSpiReader::start()
{
    if (!m_bus.start())
        return false;
    // One bus is both the session's and the accessibility bus.
    m_service.address = m_bus.address();
    m_reader = QDBusConnection::connectToBus(m_bus.address(), connectionName);
    // The object is registered before the service name is claimed, so a program that sees the name
    // can already call GetAddress. Without a working connection, registering fails and so does
    // start().
    return m_reader->registerObject(QStringLiteral("/org/a11y/bus"), &m_service,
                                    QDBusConnection::ExportAllSlots) &&
           m_reader->registerService(QStringLiteral("org.a11y.Bus"));
}

QProcessEnvironment AtSpiReader::session() const
{
    // Holds these two variables only; nothing is inherited from the test's own environment.
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_bus.address());
    environment.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
    return environment;
}

QDBusMessage AtSpiReader::call(const QString &path, const QString &interface, const QString &method,
                               const QVariantList &arguments) const
{
    QDBusMessage message = QDBusMessage::createMethodCall(m_application, path, interface, method);
    message.setArguments(arguments);
    // Blocks until the reply or QtDBus's timeout. A failure comes back as an error message, not as
    // an exception, so callers look at the type or the arguments.
    return m_reader->call(message);
}

QVariant AtSpiReader::property(const QString &path, const QString &interface,
                               const QString &name) const
{
    const QDBusMessage reply = call(path, QStringLiteral("org.freedesktop.DBus.Properties"),
                                    QStringLiteral("Get"), {interface, name});
    // Get wraps the value in a D-Bus variant, which is taken off here.
    return reply.arguments().isEmpty() ? QVariant()
                                       : reply.arguments().first().value<QDBusVariant>().variant();
}

QString AtSpiReader::nameOf(const QString &path) const
{
    return property(path, accessibleInterface, QStringLiteral("Name")).toString();
}

QString AtSpiReader::roleOf(const QString &path) const
{
    const QDBusMessage reply = call(path, accessibleInterface, QStringLiteral("GetRoleName"));
    return reply.arguments().value(0).toString();
}

bool AtSpiReader::hasState(const QString &path, uint state) const
{
    const QDBusMessage reply = call(path, accessibleInterface, QStringLiteral("GetState"));
    const auto words = qdbus_cast<QList<uint>>(reply.arguments().value(0));
    // The states come as two words of 32 bits, the low one first: showingState, 25, is bit 25 of
    // word 0, and a state 32 would be bit 0 of word 1. `state` must stay below 64. A reply of
    // another shape counts as the state not being set.
    return words.size() == 2 && (words[int(state / 32)] & (1u << (state % 32))) != 0;
}

QString AtSpiReader::textOf(const QString &path) const
{
    const QDBusMessage reply =
        call(path, QStringLiteral("org.a11y.atspi.Text"), QStringLiteral("GetText"), {0, -1});
    // An error reply carries its message as the first argument, which must not pass for the item's
    // text.
    return reply.type() == QDBusMessage::ReplyMessage ? reply.arguments().value(0).toString()
                                                      : QString();
}

QStringList AtSpiReader::childrenOf(const QString &path) const
{
    const QDBusMessage reply = call(path, accessibleInterface, QStringLiteral("GetChildren"));
    QStringList children;
    if (reply.arguments().isEmpty())
        return children;
    const auto array = reply.arguments().first().value<QDBusArgument>();
    array.beginArray();
    while (!array.atEnd()) {
        QString service;
        QDBusObjectPath child;
        array.beginStructure();
        // Each child is a pair of bus name and object path, read in that order. The name is
        // dropped, since call() looks for all paths at m_application.
        array >> service >> child;
        array.endStructure();
        children.append(child.path());
    }
    array.endArray();
    return children;
}

QStringList AtSpiReader::shown(const QString &role, const QString &below) const
{
    QStringList found;
    for (const QString &child : childrenOf(below)) {
        // An item that is not showing hides its whole subtree from the search, which also saves
        // the calls for it.
        if (!hasState(child, showingState))
            continue;
        if (roleOf(child) == role)
            found.append(child);
        // A match is searched as well, so nested items of the same role are found, after the one
        // that holds them. `below` itself is not tested.
        found.append(shown(role, child));
    }
    return found;
}

QString AtSpiReader::shownNamed(const QString &role, const QString &name) const
{
    for (const QString &path : shown(role)) {
        if (nameOf(path) == name)
            return path;
    }
    return {};
}

int AtSpiReader::pressIndex(const QString &path, const QString &action) const
{
    // Looks at indexes 0 to 3 at most; an error reply, as for an index past the last action, ends
    // the search sooner.
    for (int i = 0; i < 4; ++i) {
        const QDBusMessage name =
            call(path, QStringLiteral("org.a11y.atspi.Action"), QStringLiteral("GetName"), {i});
        if (name.type() != QDBusMessage::ReplyMessage)
            break;
        if (name.arguments().value(0).toString() == action)
            return i;
    }
    return -1;
}

QString AtSpiReader::keyBindingOf(const QString &path) const
{
    return call(path, QStringLiteral("org.a11y.atspi.Action"), QStringLiteral("GetKeyBinding"),
                {pressIndex(path)})
        .arguments()
        .value(0)
        .toString();
}

bool AtSpiReader::pressAction(const QString &path, const QString &action) const
{
    // An empty path, as shownNamed() returns for no match, gives false without a call. True means
    // that DoAction was answered; the content of the answer is not looked at.
    const int press = path.isEmpty() ? -1 : pressIndex(path, action);
    return press >= 0 &&
           call(path, QStringLiteral("org.a11y.atspi.Action"), QStringLiteral("DoAction"), {press})
                   .type() == QDBusMessage::ReplyMessage;
}

bool AtSpiReader::findApplication(qint64 pid)
{
    const QDBusMessage names = m_reader->call(QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("ListNames")));
    for (const QString &name : names.arguments().value(0).toStringList()) {
        const QDBusMessage owner = m_reader->call(
            QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                                           QStringLiteral("/org/freedesktop/DBus"),
                                           QStringLiteral("org.freedesktop.DBus"),
                                           QStringLiteral("GetConnectionUnixProcessID"))
            << name);
        // A name that has left the bus since the list was made answers with an error, whose text
        // converts to 0 and matches no program's pid.
        if (owner.arguments().value(0).toLongLong() != pid)
            continue;
        // Set before the test below because call() sends to it. One process can hold several
        // connections, so a matching pid is not enough: the root must answer too.
        m_application = name;
        if (call(rootPath, accessibleInterface, QStringLiteral("GetChildCount")).type() ==
            QDBusMessage::ReplyMessage)
            return true;
    }
    // Leaves no candidate behind that failed the test, nor the name from before a restart.
    m_application.clear();
    return false;
}

} // namespace pelko::uitest
