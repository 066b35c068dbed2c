/*
 * Declares the object that the window's QML binds to, together with the services handed to it at
 * construction. The controller refers to the shared AppState, owns the helper controllers for
 * queue, inspector, menu, presets and window placement, and offers them beside its own properties.
 * QML reads a property, reads it again when its signal arrives, and acts through the setters and
 * invokable methods. The state and the service objects are borrowed, so they must exist before the
 * controller and outlast it.
 */
#pragma once

#include "InspectorController.h"
#include "MenuCommands.h"
#include "ModelEnums.h"
#include "PanelRequester.h"
#include "PresetsController.h"
#include "QueueController.h"
#include "WindowAppearance.h"
#include "WindowPlacement.h"
#include "updates/UpdateManager.h"

#include <QObject>
#include <QUrl>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>

namespace pelko {

// Declarations are enough here, since this header uses both types only by reference or pointer.
class AppState;
class PreferenceStore;

// What the window needs beside the state. The objects must outlive the controller.
struct WindowServices {
    // Required, despite the default: the placement member dereferences it while the controller is
    // being built.
    PreferenceStore *preferences = nullptr;
    // The controller makes no calls on this object or the next; it only hands them to the views.
    WindowAppearance *appearance = nullptr;
    PanelRequester *panels = nullptr;
    // The text of /etc/os-release, which picks the install command shown.
    QString osRelease;
    // Used by the controller for the wording of the concurrency note; it sets no limit on the job
    // count.
    int coreCount = 1;
    // Must be set before the home or support page is opened, because calling an empty
    // std::function throws.
    std::function<void(const QUrl &)> openAddress;
    // The run's one update flow; absent where nothing checks for updates.
    UpdateManager *updates = nullptr;
    // Ends the program in order once the user confirmed quitting during a batch.
    std::function<void()> quitInOrder;
    // The presets file the Presets menu reads and writes.
    QString presetsPath = PresetStore::defaultPath();
};

// The window's view of the one AppState: its fields as properties with change signals,
// the texts that depend on them, and the operations the controls call.
class AppController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the application")

    Q_PROPERTY(Screen screen READ screen NOTIFY screenChanged)
    Q_PROPERTY(bool hasInstallation READ hasInstallation NOTIFY installationChanged)
    Q_PROPERTY(QString statusLine READ statusLine NOTIFY installationChanged)
    Q_PROPERTY(QString ffmpegPathText READ ffmpegPathText NOTIFY installationChanged)
    Q_PROPERTY(bool showsResetToAuto READ showsResetToAuto NOTIFY customPathChanged)
    Q_PROPERTY(pelko::qml::ConversionMode::Case mode READ mode NOTIFY settingsChanged)
    Q_PROPERTY(QVariantList modes READ modes CONSTANT)
    Q_PROPERTY(bool engineRunning READ engineRunning NOTIFY engineRunningChanged)
    Q_PROPERTY(pelko::qml::AppearanceMode::Case appearanceMode READ appearanceMode WRITE
                   setAppearanceMode NOTIFY appearanceModeChanged)
    Q_PROPERTY(QVariantList appearanceModes READ appearanceModes CONSTANT)
    Q_PROPERTY(int maxConcurrentJobs READ maxConcurrentJobs WRITE setMaxConcurrentJobs NOTIFY
                   settingsChanged)
    Q_PROPERTY(QVariantList concurrencyChoices READ concurrencyChoices CONSTANT)
    // The position of maxConcurrentJobs among concurrencyChoices.
    Q_PROPERTY(
        int concurrencyIndex READ concurrencyIndex WRITE setConcurrencyIndex NOTIFY settingsChanged)
    Q_PROPERTY(QString concurrencyNote READ concurrencyNote NOTIFY settingsChanged)
    Q_PROPERTY(bool overwriteExisting READ overwriteExisting WRITE setOverwriteExisting NOTIFY
                   overwriteExistingChanged)
    Q_PROPERTY(bool skipExisting READ skipExisting WRITE setSkipExisting NOTIFY skipExistingChanged)
    Q_PROPERTY(QString installCommand READ installCommand CONSTANT)
    Q_PROPERTY(QString versionLine READ versionLine CONSTANT)
    Q_PROPERTY(QString homeAddress READ homeAddress CONSTANT)
    Q_PROPERTY(QString homeLabel READ homeLabel CONSTANT)
    Q_PROPERTY(QString supportAddress READ supportAddress CONSTANT)
    Q_PROPERTY(QString donateTooltip READ donateTooltip CONSTANT)
    Q_PROPERTY(pelko::WindowAppearance *appearance READ appearance CONSTANT)
    Q_PROPERTY(pelko::PanelRequester *panels READ panels CONSTANT)
    Q_PROPERTY(pelko::QueueController *queue READ queue CONSTANT)
    Q_PROPERTY(pelko::InspectorController *inspector READ inspector CONSTANT)
    Q_PROPERTY(pelko::MenuCommands *menu READ menu CONSTANT)
    Q_PROPERTY(pelko::PresetsController *presets READ presets CONSTANT)
    Q_PROPERTY(pelko::WindowPlacement *placement READ placement CONSTANT)
    Q_PROPERTY(pelko::UpdateManager *updates READ updates CONSTANT)

public:
    // Follows from two facts alone, whether a search runs and whether an installation is known; a
    // known installation always means Working.
    enum class Screen { Probing, MissingFFmpeg, Working };
    Q_ENUM(Screen)

    static constexpr const char *homeAddressKey = "pelko.homePageAddress";
    static constexpr const char *supportAddressKey = "pelko.supportPageAddress";
    // Used when the preference under the matching key is absent, empty or not text.
    static constexpr const char *defaultHomeAddress = "https://pelko.app";
    static constexpr const char *defaultSupportAddress = "https://pelko.app/support";

    // The services struct is taken by value and moved in, but the pointers inside it stay
    // borrowed.
    AppController(AppState &state, WindowServices services, QObject *parent = nullptr);

    // Static and without state, so the constructor can call it while the members are still being
    // initialised.
    [[nodiscard]] static Screen selectScreen(bool isProbingFFmpeg, bool hasInstallation);

    [[nodiscard]] Screen screen() const;
    [[nodiscard]] bool hasInstallation() const;
    [[nodiscard]] QString statusLine() const;
    [[nodiscard]] QString ffmpegPathText() const;
    // Depends on a stored preference and not on the installation, which is why its property
    // listens to customPathChanged.
    [[nodiscard]] bool showsResetToAuto() const;
    [[nodiscard]] qml::ConversionMode::Case mode() const;
    [[nodiscard]] static QVariantList modes();
    [[nodiscard]] bool engineRunning() const;
    [[nodiscard]] qml::AppearanceMode::Case appearanceMode() const;
    void setAppearanceMode(qml::AppearanceMode::Case mode);
    [[nodiscard]] static QVariantList appearanceModes();
    [[nodiscard]] int maxConcurrentJobs() const;
    // Takes the count as given, without a range check; setConcurrencyIndex() passes on listed
    // values only.
    void setMaxConcurrentJobs(int jobs);
    [[nodiscard]] static QVariantList concurrencyChoices();
    [[nodiscard]] int concurrencyIndex() const;
    void setConcurrencyIndex(int index);
    [[nodiscard]] QString concurrencyNote() const;
    [[nodiscard]] bool overwriteExisting() const;
    void setOverwriteExisting(bool overwrite);
    [[nodiscard]] bool skipExisting() const;
    void setSkipExisting(bool skip);
    // The os-release text does not change after construction, so the property can be CONSTANT.
    [[nodiscard]] QString installCommand() const;
    [[nodiscard]] static QString versionLine();
    [[nodiscard]] QString homeAddress() const;
    [[nodiscard]] QString homeLabel() const;
    [[nodiscard]] QString supportAddress() const;
    [[nodiscard]] QString donateTooltip() const;
    [[nodiscard]] WindowAppearance *appearance() const { return m_services.appearance; }
    [[nodiscard]] PanelRequester *panels() const { return m_services.panels; }
    // This and the next four return addresses of members: they stay valid for the controller's
    // lifetime and must not be deleted by the caller.
    [[nodiscard]] QueueController *queue() { return &m_queue; }
    [[nodiscard]] InspectorController *inspector() { return &m_inspector; }
    [[nodiscard]] MenuCommands *menu() { return &m_menu; }
    [[nodiscard]] PresetsController *presets() { return &m_presets; }
    [[nodiscard]] WindowPlacement *placement() { return &m_placement; }
    // Can be null, so QML has to test it before reading its fields.
    [[nodiscard]] UpdateManager *updates() const { return m_services.updates; }

    // The type carries its full namespace because moc records it as written, and the type is
    // looked up under that name.
    Q_INVOKABLE void switchMode(pelko::qml::ConversionMode::Case mode);
    // Opens the panel on the next turn of the event loop, after a popover has closed.
    Q_INVOKABLE void chooseCustomFFmpegBinary();
    // Needs no recheckFFmpeg() call afterwards, as it ends with one.
    Q_INVOKABLE void resetToAuto();
    Q_INVOKABLE void recheckFFmpeg();
    Q_INVOKABLE void copyInstallCommand();
    Q_INVOKABLE void openHomePage();
    Q_INVOKABLE void openSupportPage();
    Q_INVOKABLE void showAboutWindow();
    // Files opened with the application: added to the queue as a drop would be.
    Q_INVOKABLE void openFiles(const QStringList &paths);

Q_SIGNALS:
    // Sent after the stored screen has changed, so a slot that calls screen() gets the new value.
    void screenChanged();
    void installationChanged();
    // Can arrive without a change of path: it follows each change of the search state as well as
    // resetToAuto().
    void customPathChanged();
    // One signal serves the mode, the job count, its index and the note, so a change to one makes
    // views read all four again.
    void settingsChanged();
    void engineRunningChanged();
    void appearanceModeChanged();
    void overwriteExistingChanged();
    void skipExistingChanged();
    // A request, not a change of state: nothing is stored, so a view must be connected when it is
    // sent.
    void aboutWindowRequested();

private:
    [[nodiscard]] QString address(const char *key, const char *fallback) const;

    AppState &m_state;
    WindowServices m_services;
    // The screen last announced; new results are compared with it before screenChanged is sent.
    Screen m_screen;
    bool m_engineRunning = false;
    // Members are built in the order of declaration, and the helpers from here on take m_state or
    // m_services, so they must stay below both. Destruction runs in reverse, so the helpers go
    // first.
    QueueController m_queue{m_state};
    InspectorController m_inspector{m_state};
    MenuCommands m_menu{m_state, m_services.quitInOrder};
    PresetsController m_presets{m_state, m_services.presetsPath};
    WindowPlacement m_placement{*m_services.preferences};
};

} // namespace pelko
