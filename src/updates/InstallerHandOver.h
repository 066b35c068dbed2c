#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <chrono>

// The installer program's first step, run as the user once the application has verified
// a downloaded package and quits: it waits for the application to end, has the package
// installed by the program's install step (directly, or through pkexec when the user may
// not write the target), starts the new version and tells the install step to keep it once
// it is up, or to put the old copy back. Whatever fails, the old copy is started again,
// the package stays where it is and the reason waits in the report file for the next start.
namespace pelko::InstallerHandOver {

// The variable that names the descriptor a started program writes one byte to once it is
// up; the program is started with it open as descriptor 3.
inline constexpr const char *readyVariable = "PELKO_UPDATE_READY_FD";
inline constexpr int readyDescriptor = 3;

struct Request {
    qint64 processId = 0;
    QString package;
    QString target;
    QString offeredVersion;
    QString runningVersion;
    // Where the reason of a failure is written for the next start.
    QString report;
    // The program started again when the update fails: the one that was running.
    QString restart;
    // This program, which runs the install step.
    QString installer;
    // Asks for administrator rights; found on the path unless absolute.
    QString pkexec = QStringLiteral("pkexec");
    // Given only to an install step run as the user, never through pkexec.
    QByteArray publicKey;
    // How long a started program may take to say it is up.
    std::chrono::milliseconds readyTimeout{30000};
};

// The arguments of the hand-over for `request`, after the program's own path.
[[nodiscard]] QStringList handOverArguments(const Request &request, bool withKey);
// The arguments of the install step for `request`, after the program's own path.
[[nodiscard]] QStringList installArguments(const Request &request, bool withKey);

// True when the user may not replace `target`: its folder, or the target itself, is not
// writable.
[[nodiscard]] bool needsAdministrator(const QString &target);

// Runs the whole hand-over; 0 when the new version runs, 1 otherwise.
int run(const Request &request);

} // namespace pelko::InstallerHandOver
