#pragma once

#include "PrivateBus.h"
#include "XvfbDesktop.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QProcessEnvironment>
#include <QStringList>
#include <QVariant>

#include <memory>
#include <optional>

namespace pelko::uitest {

// What the session bus's accessibility service answers: where the accessibility bus is.
class AccessibilityBus : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.a11y.Bus")

public:
    QString address;

public Q_SLOTS:
    QString GetAddress() const { return address; }
};

// A program read over AT-SPI as a screen reader reads it, on a private bus that is both its
// session bus and its accessibility bus.
class AtSpiReader {
public:
    // AT-SPI's state bits.
    static constexpr uint checkedState = 4;
    static constexpr uint enabledState = 8;
    static constexpr uint focusableState = 11;
    static constexpr uint focusedState = 12;
    static constexpr uint selectedState = 23;
    static constexpr uint showingState = 25;

    static inline const QString rootPath = QStringLiteral("/org/a11y/atspi/accessible/root");

    AtSpiReader() = default;
    ~AtSpiReader();
    AtSpiReader(const AtSpiReader &) = delete;
    AtSpiReader &operator=(const AtSpiReader &) = delete;

    // Starts the bus and its accessibility service; false when there is no D-Bus daemon.
    [[nodiscard]] bool start();
    // What a program needs in its environment to be read: the bus, its accessibility on.
    [[nodiscard]] QProcessEnvironment session() const;
    // Finds the connection of the process `pid` that holds the accessible root; false until
    // it is there. Read again after the program's restart.
    [[nodiscard]] bool findApplication(qint64 pid);

    [[nodiscard]] QDBusMessage call(const QString &path, const QString &interface,
                                    const QString &method,
                                    const QVariantList &arguments = {}) const;
    [[nodiscard]] QVariant property(const QString &path, const QString &interface,
                                    const QString &name) const;
    [[nodiscard]] QString nameOf(const QString &path) const;
    [[nodiscard]] QString roleOf(const QString &path) const;
    [[nodiscard]] bool hasState(const QString &path, uint state) const;
    // What a screen reader reads out as the item's text: its Text interface, else nothing.
    [[nodiscard]] QString textOf(const QString &path) const;
    [[nodiscard]] QStringList childrenOf(const QString &path) const;
    // The items on screen with the role, below the path.
    [[nodiscard]] QStringList shown(const QString &role, const QString &below = rootPath) const;
    // The first of them with that name; empty where there is none.
    [[nodiscard]] QString shownNamed(const QString &role, const QString &name) const;
    // The index of the item's action of that name (its press) among its actions, -1 where it
    // has none.
    [[nodiscard]] int pressIndex(const QString &path,
                                 const QString &action = QStringLiteral("Press")) const;
    // The key a screen reader names for the item's press.
    [[nodiscard]] QString keyBindingOf(const QString &path) const;
    // Presses the item, or does its action of that name, as a screen reader does.
    [[nodiscard]] bool pressAction(const QString &path,
                                   const QString &action = QStringLiteral("Press")) const;

private:
    test::PrivateBus m_bus;
    AccessibilityBus m_service;
    std::optional<QDBusConnection> m_reader;
    QString m_application;
};

// The base of a test class that reads the real program over AT-SPI on an Xvfb of its own.
class AtSpiDesktopTest : public QObject {
    Q_OBJECT

protected:
    // Starts the bus and the display; empty when both run, else why the tests are skipped.
    [[nodiscard]] QString startDesktop()
    {
        if (!m_atspi.start())
            return QStringLiteral("no D-Bus daemon to test against");
        m_display = std::make_unique<XvfbDesktop>();
        return m_display->isRunning() ? QString()
                                      : PrivateDesktop::needs(PrivateDesktop::Kind::x11);
    }

    AtSpiReader m_atspi;
    std::unique_ptr<XvfbDesktop> m_display;
};

} // namespace pelko::uitest
