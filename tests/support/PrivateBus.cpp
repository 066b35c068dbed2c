/*
 * Runs a dbus-daemon on a configuration written to a temporary folder. start() writes the file,
 * launches the daemon and reads back the address it prints; becomeSessionBus() exports that
 * address, so it belongs after a start() that returned true. The destructor kills the daemon and
 * waits for its end.
 */
#include "PrivateBus.h"

#include <QFile>
#include <QStandardPaths>

namespace pelko::test {

namespace {

// With unix:tmpdir the daemon picks its own socket name, so the address is known only from its
// output.
const char *busConfig = "<busconfig>\n"
                        "  <type>session</type>\n"
                        "  <listen>unix:tmpdir=/tmp</listen>\n"
                        "  <auth>EXTERNAL</auth>\n"
                        "  <policy context='default'>\n"
                        "    <allow send_destination='*' eavesdrop='true'/>\n"
                        "    <allow eavesdrop='true'/>\n"
                        "    <allow own='*'/>\n"
                        "  </policy>\n"
                        "</busconfig>\n";

} // namespace

PrivateBus::~PrivateBus()
{
    if (m_daemon.state() == QProcess::NotRunning)
        return;
    m_daemon.kill();
    m_daemon.waitForFinished();
}

bool PrivateBus::start()
{
    if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty() || !m_dir.isValid())
        return false;
    QFile config(m_dir.filePath(QStringLiteral("bus.conf")));
    if (!config.open(QIODevice::WriteOnly) || config.write(busConfig) < 0)
        return false;
    // Flushes the text to disk before the daemon reads it.
    config.close();
    // --nofork keeps the daemon our direct child, so that kill() reaches it.
    m_daemon.start(QStringLiteral("dbus-daemon"),
                   {QStringLiteral("--config-file=") + config.fileName(),
                    QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
    if (!m_daemon.waitForReadyRead(10'000))
        return false;
    m_address = QString::fromUtf8(m_daemon.readLine().trimmed());
    return !m_address.isEmpty();
}

void PrivateBus::becomeSessionBus() const
{
    qputenv("DBUS_SESSION_BUS_ADDRESS", m_address.toUtf8());
}

} // namespace pelko::test
