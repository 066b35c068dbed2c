/*
 * Sends notifications and launcher progress over D-Bus without waiting for an answer. A
 * notification's callback is stored once the server's reply brings its id; a later click takes it
 * out and runs it, and a close drops it. Progress goes out as a broadcast signal, only when the
 * whole percent differs from the last one sent. Without a bus connection both do nothing.
 */
#include "DesktopNotifications.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>

#include <cmath>

namespace pelko {

namespace {

const QString notificationsService = QStringLiteral("org.freedesktop.Notifications");
const QString notificationsPath = QStringLiteral("/org/freedesktop/Notifications");
const QString notificationsInterface = QStringLiteral("org.freedesktop.Notifications");
const QString defaultAction = QStringLiteral("default");

} // namespace

FreedesktopNotifier::FreedesktopNotifier(QString applicationName, QString desktopId,
                                         QDBusConnection bus, QObject *parent)
    : QObject(parent)
    , m_applicationName(std::move(applicationName))
    , m_desktopId(std::move(desktopId))
    , m_bus(std::move(bus))
{
    if (!m_bus.isConnected())
        return;
    // QtDBus offers only the named-slot form for remote signals.
    m_bus.connect(notificationsService, notificationsPath, notificationsInterface,
                  QStringLiteral("ActionInvoked"), this, SLOT(onActionInvoked(uint, QString)));
    // Ids that match no stored callback may arrive through either signal; both slots pass over
    // them.
    m_bus.connect(notificationsService, notificationsPath, notificationsInterface,
                  QStringLiteral("NotificationClosed"), this,
                  SLOT(onNotificationClosed(uint, uint)));
}

void FreedesktopNotifier::notify(const QString &title, const QString &body,
                                 std::function<void()> onActivated)
{
    if (!m_bus.isConnected())
        return;
    // Among the arguments, 0U replaces no earlier notification and -1 leaves the time on screen to
    // the server.
    QDBusMessage call = QDBusMessage::createMethodCall(
        notificationsService, notificationsPath, notificationsInterface, QStringLiteral("Notify"));
    // "default" is the action of a click on the notification itself.
    call << m_applicationName << 0U << m_desktopId << title << body
         << QStringList{defaultAction, QStringLiteral("Show")}
         << QVariantMap{{QStringLiteral("desktop-entry"), m_desktopId},
                        {QStringLiteral("category"), QStringLiteral("transfer.complete")}}
         << -1;
    // As a child of this object the watcher goes with it, so no reply reaches a destroyed
    // notifier.
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, onActivated = std::move(onActivated)](QDBusPendingCallWatcher *finished) {
                const QDBusPendingReply<uint> reply = *finished;
                // An error reply brings no id, so the callback is dropped and never runs.
                if (reply.isValid())
                    m_onActivated.insert(reply.value(), onActivated);
                finished->deleteLater();
            });
}

void FreedesktopNotifier::onActionInvoked(uint id, const QString &action)
{
    if (action != defaultAction)
        return;
    // Taken out before it runs: a second click finds nothing, and the callback may itself call
    // notify() without upsetting the hash. An unknown id yields an empty function, hence the test.
    const std::function<void()> onActivated = m_onActivated.take(id);
    if (onActivated)
        onActivated();
}

void FreedesktopNotifier::onNotificationClosed(uint id, uint)
{
    // Without this, callbacks of notifications nobody clicked would pile up, along with what they
    // capture.
    m_onActivated.remove(id);
}

UnityLauncherEntry::UnityLauncherEntry(QString desktopId, QDBusConnection bus)
    : m_desktopId(std::move(desktopId))
    , m_bus(std::move(bus))
{
}

void UnityLauncherEntry::setProgress(std::optional<double> fraction)
{
    // Whole percents are all a launcher can show; finer steps would flood the bus.
    const std::optional<int> percent =
        fraction
            ? std::optional(static_cast<int>(std::lround(std::clamp(*fraction, 0.0, 1.0) * 100)))
            : std::nullopt;
    // 0.331 and 0.334 both round to 33, so the second sends nothing. Nothing shown is also the
    // starting state, so hiding the bar first thing sends nothing either.
    if (percent == m_shownPercent || !m_bus.isConnected())
        return;
    m_shownPercent = percent;
    QDBusMessage update = QDBusMessage::createSignal(
        QStringLiteral("/app/pelko/Converter/LauncherEntry"),
        QStringLiteral("com.canonical.Unity.LauncherEntry"), QStringLiteral("Update"));
    update << QStringLiteral("application://%1.desktop").arg(m_desktopId)
           << QVariantMap{{QStringLiteral("progress"), percent.value_or(0) / 100.0},
                          {QStringLiteral("progress-visible"), percent.has_value()}};
    m_bus.send(update);
}

} // namespace pelko
