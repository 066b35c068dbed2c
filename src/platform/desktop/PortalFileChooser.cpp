/*
 * Asks the desktop portal for files over D-Bus without blocking. Each open() makes one
 * PendingChoice, which subscribes to the Response signal on the path the request should get, and
 * only then is OpenFile sent. The reply to that call confirms or replaces the path, or ends the
 * request as unavailable; the user's choice arrives later as Response. Every ending passes through
 * finish(), which hands the result to the caller's callback and lets the PendingChoice delete
 * itself. The filter structs and their stream operators serve only to put the filters into the
 * call's options.
 */
#include "PortalFileChooser.h"

#include <QDBusArgument>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QFile>
#include <QGuiApplication>
#include <QRandomGenerator>
#include <QUrl>

#include <mutex>

namespace {

// One pattern of a filter as the portal takes it: kind 0 a shell glob, 1 a MIME type.
struct FilterPattern {
    uint kind = 0;
    QString pattern;
};

struct PortalFilter {
    QString name;
    QList<FilterPattern> patterns;
};

} // namespace

// These stand outside the namespaces because the macro specialises a Qt template at global scope.
// QVariant::fromValue and the D-Bus registration below need them.
Q_DECLARE_METATYPE(FilterPattern)
Q_DECLARE_METATYPE(PortalFilter)

namespace {

// The order of the fields here is their order on the wire, a D-Bus structure (us). The reading
// operator must keep the same order, and registering the type takes both.
QDBusArgument &operator<<(QDBusArgument &argument, const FilterPattern &pattern)
{
    argument.beginStructure();
    argument << pattern.kind << pattern.pattern;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, FilterPattern &pattern)
{
    argument.beginStructure();
    argument >> pattern.kind >> pattern.pattern;
    argument.endStructure();
    return argument;
}

// Gives (sa(us)): the name, then an array whose elements are written by the FilterPattern operator
// above.
QDBusArgument &operator<<(QDBusArgument &argument, const PortalFilter &filter)
{
    argument.beginStructure();
    argument << filter.name << filter.patterns;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, PortalFilter &filter)
{
    argument.beginStructure();
    argument >> filter.name >> filter.patterns;
    argument.endStructure();
    return argument;
}

const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString requestInterface = QStringLiteral("org.freedesktop.portal.Request");

// Turns a filter named "Video" with "*.mp4" and "*.mkv" into ("Video", [(0, "*.mp4"), (0,
// "*.mkv")]); the list of such entries travels as a(sa(us)).
QVariant filtersArgument(const QList<pelko::PortalFileChooser::Filter> &filters)
{
    static std::once_flag registered;
    // Qt D-Bus can only marshal custom types it has been told of, so this must have run before the
    // call is sent. Once per process is enough.
    std::call_once(registered, [] {
        qDBusRegisterMetaType<FilterPattern>();
        qDBusRegisterMetaType<QList<FilterPattern>>();
        qDBusRegisterMetaType<PortalFilter>();
        qDBusRegisterMetaType<QList<PortalFilter>>();
    });
    QList<PortalFilter> converted;
    for (const pelko::PortalFileChooser::Filter &filter : filters) {
        PortalFilter portalFilter{filter.name, {}};
        for (const QString &pattern : filter.patterns)
            portalFilter.patterns.append({0, pattern});
        converted.append(portalFilter);
    }
    return QVariant::fromValue(converted);
}

} // namespace

namespace pelko {

namespace {

// One open chooser: waits for the portal's Response on the request's object, which only
// the portal's own connection may send.
class PendingChoice : public QObject {
    Q_OBJECT

public:
    // Created without a parent object: it lives until finish() schedules its deletion.
    PendingChoice(QDBusConnection bus, PortalFileChooser::Done done, ExportedWindow parent)
        : m_bus(std::move(bus))
        , m_done(std::move(done))
        , m_parent(std::move(parent))
    {
    }

    // Called with the predicted path and again with the one in the portal's reply. When they are
    // equal the subscription stays untouched, so there is no gap in which a Response could be
    // lost; otherwise the old one is given up first.
    bool listen(const QString &handle)
    {
        if (handle == m_handle)
            return true;
        stopListening();
        m_handle = handle;
        return m_bus.connect(portalService, m_handle, requestInterface, QStringLiteral("Response"),
                             this, SLOT(respond(uint, QVariantMap)));
    }

    void finish(PortalFileChooser::Outcome outcome, const QStringList &paths = {})
    {
        stopListening();
        // The portal's dialog is gone: the window need be named no longer.
        m_parent = {};
        // Deferred, because this can run inside a slot or a lambda that still uses the object.
        deleteLater();
        // The callback is moved out before it runs, so another call of finish() finds it empty and
        // reports nothing.
        if (PortalFileChooser::Done done = std::exchange(m_done, nullptr))
            done(outcome, paths);
    }

private Q_SLOTS:
    void respond(uint response, const QVariantMap &results)
    {
        // 0: chosen; 1: cancelled by the user; 2: ended another way.
        if (response != 0) {
            finish(PortalFileChooser::Outcome::cancelled);
            return;
        }
        QStringList paths;
        for (const QString &uri : results.value(QStringLiteral("uris")).toStringList()) {
            const QUrl url(uri);
            if (url.isLocalFile())
                paths.append(url.toLocalFile());
        }
        finish(paths.isEmpty() ? PortalFileChooser::Outcome::cancelled
                               : PortalFileChooser::Outcome::chosen,
               paths);
    }

private:
    void stopListening()
    {
        if (!m_handle.isEmpty())
            m_bus.disconnect(portalService, m_handle, requestInterface, QStringLiteral("Response"),
                             this, SLOT(respond(uint, QVariantMap)));
        m_handle.clear();
    }

    QDBusConnection m_bus;
    // Empty once the outcome has been reported.
    PortalFileChooser::Done m_done;
    ExportedWindow m_parent;
    // The object path now subscribed to; empty when there is none.
    QString m_handle;
};

} // namespace

PortalFileChooser::PortalFileChooser(QDBusConnection bus, QObject *parent)
    : QObject(parent)
    , m_bus(std::move(bus))
{
}

void PortalFileChooser::open(const Request &request, Done done)
{
    auto *pending = new PendingChoice(m_bus, std::move(done), request.parentWindow);
    if (!m_bus.isConnected()) {
        // Queued so that the callback runs after open() has returned, as it does when the portal
        // answers.
        QMetaObject::invokeMethod(
            pending, [pending] { pending->finish(Outcome::unavailable); }, Qt::QueuedConnection);
        return;
    }
    // The portal names the request's object after our connection and this token; listening
    // there before the call cannot miss an answer that comes at once.
    const QString token =
        QStringLiteral("pelko%1_%2").arg(++m_requests).arg(QRandomGenerator::global()->generate());
    // A connection named ":1.42" becomes "1_42". With request number 3 and random number 7 the
    // path ends in "/request/1_42/pelko3_7". The counter keeps this object's tokens apart, and the
    // random part those of other choosers on the same connection.
    QString sender = m_bus.baseService().mid(1);
    sender.replace(u'.', u'_');
    pending->listen(portalPath + QStringLiteral("/request/") + sender + u'/' + token);

    QVariantMap options{{QStringLiteral("handle_token"), token},
                        {QStringLiteral("modal"), true},
                        {QStringLiteral("multiple"), request.multiple},
                        {QStringLiteral("directory"), request.directory}};
    if (!request.acceptLabel.isEmpty())
        options.insert(QStringLiteral("accept_label"), request.acceptLabel);
    // A NUL-terminated byte string: file names need not be UTF-8.
    if (request.currentFolder)
        options.insert(QStringLiteral("current_folder"),
                       QByteArray(QFile::encodeName(*request.currentFolder) + '\0'));
    // Filters pick files by name, so a request for folders goes without them.
    if (!request.filters.isEmpty() && !request.directory)
        options.insert(QStringLiteral("filters"), filtersArgument(request.filters));

    QDBusMessage call = QDBusMessage::createMethodCall(
        portalService, portalPath, QStringLiteral("org.freedesktop.portal.FileChooser"),
        QStringLiteral("OpenFile"));
    call << request.parentWindow.identifier() << request.title << options;
    // The call returns at once with the request's object; the choice comes later.
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), pending);
    // The watcher is a child of `pending`, which is also the context of the connection: once
    // `pending` is deleted, a late reply cannot reach the lambda.
    connect(watcher, &QDBusPendingCallWatcher::finished, pending,
            [pending](QDBusPendingCallWatcher *finished) {
                finished->deleteLater();
                const QDBusPendingReply<QDBusObjectPath> reply = *finished;
                if (reply.isError()) {
                    pending->finish(Outcome::unavailable);
                    return;
                }
                // Portals before version 0.9 chose the object's path themselves.
                if (!pending->listen(reply.value().path()))
                    pending->finish(Outcome::unavailable);
            });
}

} // namespace pelko

#include "PortalFileChooser.moc"
