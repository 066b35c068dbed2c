#pragma once

#include "updates/UpdateInfo.h"
#include "updates/UpdateSites.h"
#include "updates/UpdateState.h"

#include <QObject>
#include <QString>
#include <QUrl>

#include <QCoroTask>

#include <chrono>
#include <functional>

namespace pelko {

class PreferenceStore;

struct UpdateServices {
    PreferenceStore *preferences = nullptr;
    UpdateSites sites = UpdateSites::defaults();
    // The running version; empty means unknown.
    QString currentVersion;
    // Opens an http(s) address in the user's browser.
    std::function<void(const QUrl &)> openInBrowser;
};

// The one update flow of the run, on the main thread: checks the update site, keeps the
// state the update panel shows and asks for the panel to be shown or hidden.
class UpdateManager : public QObject {
    Q_OBJECT

    Q_PROPERTY(StateCase stateCase READ stateCase NOTIFY stateChanged)
    Q_PROPERTY(QString updateVersion READ updateVersion NOTIFY stateChanged)
    Q_PROPERTY(double progress READ progress NOTIFY stateChanged)
    Q_PROPERTY(QString downloadLine READ downloadLine NOTIFY stateChanged)
    Q_PROPERTY(QString failureMessage READ failureMessage NOTIFY stateChanged)
    Q_PROPERTY(QString currentVersion READ currentVersion CONSTANT)
    Q_PROPERTY(bool isChecking READ isChecking NOTIFY isCheckingChanged)

public:
    // UpdateState::Case for QML, whose enum keys must be capitalised.
    enum class StateCase { Available, Downloading, Failed, Idle, Checking, UpToDate, Installing };
    Q_ENUM(StateCase)

    static constexpr const char *ignoredVersionKey = "pelko.ignoredUpdateVersion";
    static constexpr const char *fallbackVersion = "1.5.1";
    static constexpr std::chrono::milliseconds minimumManualCheck{500};
    // Longest silence while a document arrives, and longest wait for the whole of it.
    static constexpr std::chrono::milliseconds requestTimeout{8000};
    static constexpr std::chrono::milliseconds resourceTimeout{12000};

    explicit UpdateManager(UpdateServices services, QObject *parent = nullptr);

    [[nodiscard]] const UpdateState &state() const { return m_state; }
    // The download and install steps move the state on their own; so do the panel's tests.
    void setState(const UpdateState &state);

    [[nodiscard]] StateCase stateCase() const;
    [[nodiscard]] QString updateVersion() const;
    [[nodiscard]] double progress() const;
    [[nodiscard]] QString downloadLine() const;
    [[nodiscard]] QString failureMessage() const;
    [[nodiscard]] QString currentVersion() const { return m_currentVersion; }
    [[nodiscard]] bool isChecking() const { return m_isChecking; }
    [[nodiscard]] QString userAgent() const;

    // Returns at once; a manual check shows the panel from the start, an automatic one
    // only for a newer version not skipped. Dropped while a check runs.
    Q_INVOKABLE void checkForUpdates(bool isManual);
    Q_INVOKABLE void skipVersion(const QString &version);
    Q_INVOKABLE void dismiss();
    void openDownload(const UpdateInfo &update);
    // The download of the update the state offers; nothing in any other state.
    Q_INVOKABLE void openDownload();

Q_SIGNALS:
    void stateChanged();
    void isCheckingChanged();
    void showPanelRequested();
    void closePanelRequested();

private:
    QCoro::Task<> runCheck(bool isManual);
    void finishCheck(bool isManual, const std::optional<UpdateInfo> &found, bool documentRead,
                     const QString &lastError);
    void setChecking(bool checking);
    void returnToIdle();

    UpdateServices m_services;
    QString m_currentVersion;
    bool m_isChecking = false;
    UpdateState m_state;
};

} // namespace pelko
