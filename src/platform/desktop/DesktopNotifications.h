#pragma once

#include <QDBusConnection>
#include <QHash>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace pelko {

// Desktop notifications. Where the desktop shows none, nothing happens.
class Notifier {
public:
    virtual ~Notifier() = default;
    // `onActivated` runs on the main thread when the user clicks the notification.
    virtual void notify(const QString &title, const QString &body,
                        std::function<void()> onActivated) = 0;
};

// The progress bar on the application's launcher or dock entry.
class LauncherProgress {
public:
    virtual ~LauncherProgress() = default;
    // A fraction from 0 to 1; absent hides the bar.
    virtual void setProgress(std::optional<double> fraction) = 0;
};

// Notifications through org.freedesktop.Notifications on the session bus.
class FreedesktopNotifier final : public QObject, public Notifier {
    Q_OBJECT

public:
    // `desktopId` names the .desktop entry (without the suffix), which also names the icon.
    FreedesktopNotifier(QString applicationName, QString desktopId,
                        QDBusConnection bus = QDBusConnection::sessionBus(),
                        QObject *parent = nullptr);

    void notify(const QString &title, const QString &body,
                std::function<void()> onActivated) override;

private Q_SLOTS:
    void onActionInvoked(uint id, const QString &action);
    void onNotificationClosed(uint id, uint reason);

private:
    QString m_applicationName;
    QString m_desktopId;
    QDBusConnection m_bus;
    QHash<uint, std::function<void()>> m_onActivated;
};

// Progress through com.canonical.Unity.LauncherEntry, which docks and the Plasma task
// manager read. A signal, so nobody listening costs nothing.
class UnityLauncherEntry final : public LauncherProgress {
public:
    explicit UnityLauncherEntry(QString desktopId,
                                QDBusConnection bus = QDBusConnection::sessionBus());

    void setProgress(std::optional<double> fraction) override;

private:
    QString m_desktopId;
    QDBusConnection m_bus;
    std::optional<int> m_shownPercent;
};

} // namespace pelko
