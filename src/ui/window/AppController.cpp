/*
 * Presents the application state to the window as properties and passes the window's commands back
 * to it. Settings and installation are read from AppState at the time of the call; only the screen
 * and the running flag are cached, so that their signals mark real changes. The setters write
 * through AppState and emit nothing themselves: the views hear of a change through the
 * UserSettings signals that the constructor forwards. Choosing an FFmpeg binary and checking for
 * one again are queued for the event loop instead of running inside the caller.
 */
#include "AppController.h"

#include "PanelRequester.h"
#include "WindowAppearance.h"
#include "WindowTexts.h"
#include "platform/PreferenceStore.h"
#include "state/AppState.h"
#include "toolchain/FFmpegLocator.h"

#include <QClipboard>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPointer>
#include <QVariantMap>

namespace pelko {

// The screen and the running flag take their first values before any signal is connected, so a
// search already under way at the start shows at once.
AppController::AppController(AppState &state, WindowServices services, QObject *parent)
    : QObject(parent)
    , m_state(state)
    , m_services(std::move(services))
    , m_screen(
          selectScreen(state.ffmpeg().isSearching(), state.ffmpeg().installation().has_value()))
    , m_engineRunning(state.batch().engine().isRunning())
{
    // Changes of the search and of the installation both lead here, and one search may raise both.
    // The comparison with the stored screen keeps screenChanged to real changes.
    const auto updateScreen = [this] {
        const Screen screen = selectScreen(m_state.ffmpeg().isSearching(),
                                           m_state.ffmpeg().installation().has_value());
        if (screen == m_screen)
            return;
        m_screen = screen;
        Q_EMIT screenChanged();
    };
    connect(&m_state.ffmpeg(), &FFmpegSetup::isSearchingChanged, this, updateScreen);
    connect(&m_state.ffmpeg(), &FFmpegSetup::installationChanged, this, updateScreen);
    // Connected after updateScreen because slots run in the order of connection: when views hear
    // installationChanged, screen() already gives the matching value.
    connect(&m_state.ffmpeg(), &FFmpegSetup::installationChanged, this,
            &AppController::installationChanged);
    // A chosen binary is stored just before the search it starts.
    connect(&m_state.ffmpeg(), &FFmpegSetup::isSearchingChanged, this,
            &AppController::customPathChanged);
    connect(&m_state.userSettings(), &UserSettings::settingsChanged, this,
            &AppController::settingsChanged);
    connect(&m_state.userSettings(), &UserSettings::appearanceModeChanged, this,
            &AppController::appearanceModeChanged);
    connect(&m_state.userSettings(), &UserSettings::overwriteExistingChanged, this,
            &AppController::overwriteExistingChanged);
    connect(&m_state.userSettings(), &UserSettings::skipExistingChanged, this,
            &AppController::skipExistingChanged);
    connect(&m_state.batch().engine(), &ConversionEngine::isRunningChanged, this, [this] {
        if (m_state.batch().engine().isRunning() == m_engineRunning)
            return;
        // The value differs from the stored one, and a bool has only two, so flipping it matches
        // the engine.
        m_engineRunning = !m_engineRunning;
        Q_EMIT engineRunningChanged();
    });
}

AppController::Screen AppController::selectScreen(bool isProbingFFmpeg, bool hasInstallation)
{
    // A search takes over the window only while nothing is installed. Searching with an
    // installation stays Working, searching without one is Probing, and neither is MissingFFmpeg.
    if (isProbingFFmpeg && !hasInstallation)
        return Screen::Probing;
    return hasInstallation ? Screen::Working : Screen::MissingFFmpeg;
}

AppController::Screen AppController::screen() const
{
    return m_screen;
}

bool AppController::hasInstallation() const
{
    return m_state.ffmpeg().installation().has_value();
}

QString AppController::statusLine() const
{
    return WindowTexts::statusLine(m_state.ffmpeg().installation());
}

QString AppController::ffmpegPathText() const
{
    return WindowTexts::ffmpegPathText(m_state.ffmpeg().installation());
}

bool AppController::showsResetToAuto() const
{
    return WindowTexts::showsResetToAuto(*m_services.preferences);
}

qml::ConversionMode::Case AppController::mode() const
{
    return qml::shown(m_state.userSettings().settings().mode);
}

QVariantList AppController::modes()
{
    QVariantList modes;
    // The views read these maps by key, so renaming a key breaks them without a compile error. The
    // mode is stored as the QML-facing enum value, the type that switchMode() takes.
    for (ConversionMode mode : allCases<ConversionMode>())
        modes.append(QVariantMap{{QStringLiteral("mode"), QVariant::fromValue(qml::shown(mode))},
                                 {QStringLiteral("label"), WindowTexts::modeLabel(mode)},
                                 {QStringLiteral("symbol"), WindowTexts::modeSymbol(mode)}});
    return modes;
}

bool AppController::engineRunning() const
{
    return m_engineRunning;
}

qml::AppearanceMode::Case AppController::appearanceMode() const
{
    return qml::shown(m_state.userSettings().appearanceMode());
}

void AppController::setAppearanceMode(qml::AppearanceMode::Case mode)
{
    const std::optional<AppearanceMode> chosen = qml::fromShown<AppearanceMode>(mode);
    // A number that matches no case is dropped, and so is the mode already set.
    if (!chosen || *chosen == m_state.userSettings().appearanceMode())
        return;
    m_state.setAppearanceMode(*chosen);
}

QVariantList AppController::appearanceModes()
{
    QVariantList modes;
    for (AppearanceMode mode : allCases<AppearanceMode>())
        modes.append(
            QVariantMap{{QStringLiteral("mode"), QVariant::fromValue(qml::shown(mode))},
                        {QStringLiteral("symbol"), WindowTexts::appearanceSymbol(mode)},
                        {QStringLiteral("tooltip"), WindowTexts::appearanceTooltip(mode)}});
    return modes;
}

int AppController::maxConcurrentJobs() const
{
    return static_cast<int>(m_state.userSettings().settings().maxConcurrentJobs);
}

void AppController::setMaxConcurrentJobs(int jobs)
{
    if (jobs == maxConcurrentJobs())
        return;
    // Settings are replaced as a whole: the copy keeps the other fields as they are, and only the
    // job count differs.
    ConversionSettings settings = m_state.userSettings().settings();
    settings.maxConcurrentJobs = jobs;
    m_state.setSettings(settings);
}

QVariantList AppController::concurrencyChoices()
{
    QVariantList choices;
    for (const WindowTexts::ConcurrencyChoice &choice : WindowTexts::concurrencyChoices())
        choices.append(QVariantMap{{QStringLiteral("text"), choice.title},
                                   {QStringLiteral("value"), choice.value}});
    return choices;
}

int AppController::concurrencyIndex() const
{
    const QList<WindowTexts::ConcurrencyChoice> choices = WindowTexts::concurrencyChoices();
    for (qsizetype i = 0; i < choices.size(); ++i) {
        if (choices[i].value == maxConcurrentJobs())
            return static_cast<int>(i);
    }
    // The stored count need not be one of the choices: with 7 stored and choices of 1, 2 and 4, no
    // position fits.
    return -1;
}

void AppController::setConcurrencyIndex(int index)
{
    const QList<WindowTexts::ConcurrencyChoice> choices = WindowTexts::concurrencyChoices();
    // The -1 that concurrencyIndex() can report may be written back by a control; it is ignored
    // and leaves the job count alone.
    if (index >= 0 && index < choices.size())
        setMaxConcurrentJobs(choices[index].value);
}

QString AppController::concurrencyNote() const
{
    return WindowTexts::concurrencyNote(m_state.userSettings().settings(), m_services.coreCount);
}

bool AppController::overwriteExisting() const
{
    return m_state.userSettings().overwriteExisting();
}

void AppController::setOverwriteExisting(bool overwrite)
{
    // Writing the present value again stops here, so a control bound in both directions cannot set
    // off another round of changes.
    if (overwrite != m_state.userSettings().overwriteExisting())
        m_state.setOverwriteExisting(overwrite);
}

bool AppController::skipExisting() const
{
    return m_state.userSettings().skipExisting();
}

void AppController::setSkipExisting(bool skip)
{
    if (skip != m_state.userSettings().skipExisting())
        m_state.setSkipExisting(skip);
}

QString AppController::installCommand() const
{
    return WindowTexts::installCommand(m_services.osRelease);
}

QString AppController::versionLine()
{
    // PELKO_VERSION must expand to a string literal, as QStringLiteral accepts nothing else.
    return WindowTexts::versionLine(QStringLiteral(PELKO_VERSION));
}

QString AppController::address(const char *key, const char *fallback) const
{
    // A stored address counts only as non-empty text: a missing key, a number or "" gives the
    // fallback. The preference is read again at each call.
    const std::optional<QVariant> stored = m_services.preferences->value(QLatin1String(key));
    if (stored && stored->typeId() == QMetaType::QString && !stored->toString().isEmpty())
        return stored->toString();
    return QLatin1String(fallback);
}

QString AppController::homeAddress() const
{
    return address(homeAddressKey, defaultHomeAddress);
}

QString AppController::homeLabel() const
{
    return WindowTexts::hostLabel(homeAddress());
}

QString AppController::supportAddress() const
{
    return address(supportAddressKey, defaultSupportAddress);
}

QString AppController::donateTooltip() const
{
    return WindowTexts::donateTooltip(supportAddress());
}

void AppController::switchMode(qml::ConversionMode::Case mode)
{
    // The current mode is passed on too, unlike in the setters above; only a value that matches no
    // case is ignored.
    if (const std::optional<ConversionMode> chosen = qml::fromShown<ConversionMode>(mode))
        m_state.switchMode(*chosen);
}

void AppController::chooseCustomFFmpegBinary()
{
    // The state may be gone by the time the queued call runs; the QPointer is then null and
    // nothing happens. With the controller as context object, the call is also dropped if the
    // controller goes first.
    QPointer<AppState> state(&m_state);
    QMetaObject::invokeMethod(
        this,
        [state] {
            if (state)
                state->chooseCustomFFmpegBinary();
        },
        Qt::QueuedConnection);
}

void AppController::resetToAuto()
{
    // The key goes first, so that views reading showsResetToAuto on the signal, and the search
    // queued last, both see it removed.
    m_services.preferences->remove(QLatin1String(FFmpegLocator::customPathKey));
    Q_EMIT customPathChanged();
    recheckFFmpeg();
}

void AppController::recheckFFmpeg()
{
    // Queued like the file panel above, so the caller returns before the search begins and its
    // signals arrive.
    QPointer<AppState> state(&m_state);
    QMetaObject::invokeMethod(
        this,
        [state] {
            if (state)
                state->refreshFFmpegInstallation();
        },
        Qt::QueuedConnection);
}

void AppController::copyInstallCommand()
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(installCommand());
}

void AppController::openHomePage()
{
    m_services.openAddress(QUrl(homeAddress()));
}

void AppController::openSupportPage()
{
    m_services.openAddress(QUrl(supportAddress()));
}

void AppController::showAboutWindow()
{
    Q_EMIT aboutWindowRequested();
}

void AppController::openFiles(const QStringList &paths)
{
    QStringList absolute;
    // Relative names are resolved against the current directory: "a.mov" opened from /tmp becomes
    // "/tmp/a.mov". Whether the file exists is not tested here.
    for (const QString &path : paths)
        absolute.append(QFileInfo(path).absoluteFilePath());
    m_state.addFiles(absolute);
}

} // namespace pelko
