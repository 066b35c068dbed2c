#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

namespace pelko::test {

// A D-Bus daemon of the test's own, with no service directories, so nothing real (a
// portal, a notification server) is started on demand.
class PrivateBus {
public:
    PrivateBus() = default;
    ~PrivateBus();
    PrivateBus(const PrivateBus &) = delete;
    PrivateBus &operator=(const PrivateBus &) = delete;

    // Starts the daemon; false when dbus-daemon is missing or does not answer.
    [[nodiscard]] bool start();
    // Makes this bus the session bus of the process. Takes effect only before the
    // process's first use of the session bus.
    void becomeSessionBus() const;
    [[nodiscard]] QString address() const { return m_address; }

private:
    QTemporaryDir m_dir;
    QProcess m_daemon;
    QString m_address;
};

} // namespace pelko::test
