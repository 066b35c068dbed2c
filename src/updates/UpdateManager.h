#pragma once

#include "updates/UpdateInfo.h"
#include "updates/UpdateLimits.h"
#include "updates/UpdateSites.h"
#include "updates/UpdateState.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QThreadPool>
#include <QUrl>

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <memory>

namespace pelko {

class CancelToken;
class PreferenceStore;

struct UpdateServices {
    PreferenceStore *preferences = nullptr;
    UpdateSites sites = UpdateSites::defaults();
    // The running version; empty means unknown.
    QString currentVersion;
    // Opens an http(s) address in the user's browser.
    std::function<void(const QUrl &)> openInBrowser;
    // The folder of the running executable; empty means the running process's. A copy
    // whose executable sits in "<name>.app/bin" updates that bundle; one under /usr/ came
    // from the system's package manager, which updates it, so its update goes to the browser.
    QString executableFolder{};
    // Where downloads and unpack folders go; empty means the system's.
    QString temporaryFolder{};
    // The Ed25519 key a downloaded bundle must be signed with, also handed to the installer;
    // empty means the built-in one, and without one this copy installs nothing itself.
    QByteArray publicKey{};
    // The process the installer waits for; 0 means this one.
    qint64 processId = 0;
    // Starts a program without waiting for it; absent means as a detached process.
    std::function<bool(const QString &program, const QStringList &arguments)> startDetached{};
    // Asks the application to quit once the installer runs; absent means the
    // application's own quit.
    std::function<void()> quit{};
    // Whether conversions run that quitting would cut off; absent means none ever do. A
    // handed-over update then quits only once conversionsEnded() is called.
    std::function<bool()> conversionsRunning{};
    UpdateLimits limits{};
    // The installer program; empty means the one beside the running executable.
    QString installer{};
    // The program the installer starts again when an update fails; empty means this one.
    QString restart{};
    // Where the installer leaves the reason of a failed update for the next start; empty
    // means the application's data folder.
    QString failureReport{};
};

// The one update flow of the run, on the main thread: keeps the state the update panel
// shows, asks for the panel to be shown or hidden, and runs the three steps of an update,
// each with its own stop: the check (UpdateCheck), the download (UpdateDownloadDelegate)
// and the install (UpdateInstaller). Destroyed, it stops them all at once.
class UpdateManager : public QObject {
    Q_OBJECT

    Q_PROPERTY(StateCase stateCase READ stateCase NOTIFY stateChanged)
    Q_PROPERTY(QString updateVersion READ updateVersion NOTIFY stateChanged)
    Q_PROPERTY(double progress READ progress NOTIFY stateChanged)
    Q_PROPERTY(QString downloadLine READ downloadLine NOTIFY stateChanged)
    Q_PROPERTY(QString failureMessage READ failureMessage NOTIFY stateChanged)
    Q_PROPERTY(QString currentVersion READ currentVersion CONSTANT)
    Q_PROPERTY(bool isChecking READ isChecking NOTIFY isCheckingChanged)
    Q_PROPERTY(bool waitingForConversions READ waitingForConversions NOTIFY stateChanged)

public:
    // UpdateState::Case for QML, whose enum keys must be capitalised.
    enum class StateCase { Available, Downloading, Failed, Idle, Checking, UpToDate, Installing };
    Q_ENUM(StateCase)

    static constexpr const char *ignoredVersionKey = "pelko.ignoredUpdateVersion";
    static constexpr const char *fallbackVersion = "1.5.1";
    static constexpr std::chrono::milliseconds minimumManualCheck{500};

    explicit UpdateManager(UpdateServices services, QObject *parent = nullptr);
    ~UpdateManager() override;

    [[nodiscard]] const UpdateState &state() const { return m_state; }
    // The download and install steps move the state on their own; so do the panel's tests.
    void setState(const UpdateState &state);

    [[nodiscard]] StateCase stateCase() const;
    [[nodiscard]] QString updateVersion() const;
    [[nodiscard]] double progress() const;
    [[nodiscard]] QString downloadLine() const;
    [[nodiscard]] QString failureMessage() const;
    [[nodiscard]] QString currentVersion() const { return m_currentVersion; }
    [[nodiscard]] bool isChecking() const { return m_checkStop != nullptr; }
    // The update is handed over and waits for the running conversions before quitting.
    [[nodiscard]] bool waitingForConversions() const { return m_state.waitingForConversions; }
    // The application's batch has ended: an update waiting for it quits now.
    void conversionsEnded();
    [[nodiscard]] QString userAgent() const;

    // Once the window is up: tells an installer waiting for this start that it happened,
    // removes what killed updates left in the temporary folder, and shows why the last
    // update failed, if it did; otherwise starts the automatic check.
    void applicationStarted();
    // Returns at once; a manual check shows the panel from the start, an automatic one
    // only for a newer version not skipped. Dropped while a check runs.
    Q_INVOKABLE void checkForUpdates(bool isManual);
    Q_INVOKABLE void skipVersion(const QString &version);
    Q_INVOKABLE void dismiss();
    void openDownload(const UpdateInfo &update);
    // The download of the update the state offers; nothing in any other state.
    Q_INVOKABLE void openDownload();
    // Downloads the package, then verifies and installs it and relaunches; a copy the
    // package manager installed opens the download in the browser instead.
    void startAutoUpdate(const UpdateInfo &update);
    // The update the state offers; nothing in any other state.
    Q_INVOKABLE void startAutoUpdate();
    // Stops a running download without a word; the state stays as it is.
    Q_INVOKABLE void cancelDownload();
    [[nodiscard]] bool isDownloading() const { return m_downloadStop != nullptr; }
    // The folder a downloaded bundle replaces.
    [[nodiscard]] QString installTarget() const;
    [[nodiscard]] bool isInstalledByPackageManager() const;
    // False for a copy of the package manager's and for one built without an update key:
    // their updates open in the browser.
    [[nodiscard]] bool installsUpdates() const;

Q_SIGNALS:
    void stateChanged();
    void isCheckingChanged();
    void showPanelRequested();
    void closePanelRequested();

private:
    QCoro::Task<> runCheck(bool isManual, std::shared_ptr<CancelToken> stop);
    void setChecking(std::shared_ptr<CancelToken> stop);
    void returnToIdle();
    QCoro::Task<> runDownload(UpdateInfo update, std::shared_ptr<CancelToken> stop);
    void downloadProgressed(double fraction, qint64 expected, qint64 written);
    // `version` is the one the update site offered; the signed one must match it.
    QCoro::Task<> installAndRelaunch(QString downloadedPackage, QString version);
    [[nodiscard]] QString failureReport() const;

    UpdateServices m_services;
    bool m_passKey = false;
    QString m_currentVersion;
    UpdateState m_state;
    // Each present while its step runs.
    std::shared_ptr<CancelToken> m_checkStop;
    std::shared_ptr<CancelToken> m_downloadStop;
    std::shared_ptr<CancelToken> m_installStop;
    // Parsing a page and unpacking a package: long work, kept off Qt's global pool, where
    // the window's painting waits for its helpers.
    QThreadPool m_work;
};

} // namespace pelko
