#include "AccessibleStates.h"
#include "AppBrandIcon.h"
#include "AppController.h"
#include "AppDelegate.h"
#include "AppTheme.h"
#include "BatchNotifications.h"
#include "ButtonKeys.h"
#include "FocusInSight.h"
#include "OrderlyQuit.h"
#include "PanelRequester.h"
#include "QtTitleBar.h"
#include "ThumbnailImageProvider.h"
#include "WindowAppearance.h"
#include "engine/OutputPlacement.h"
#include "engine/TemporaryGuardian.h"
#include "platform/GStreamerMediaFramework.h"
#include "platform/PreferenceStore.h"
#include "platform/StopSignals.h"
#include "platform/SystemPaths.h"
#include "platform/desktop/DesktopNotifications.h"
#include "platform/desktop/DisplayConnection.h"
#include "platform/desktop/FreedesktopFileViewer.h"
#include "platform/desktop/PortalFileChooser.h"
#include "platform/desktop/SingleInstance.h"
#include "platform/desktop/WindowSystem.h"
#include "state/AppState.h"
#include "toolchain/MediaProbeService.h"
#include "updates/UpdateManager.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QIcon>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(PelkoPlugin)

namespace {

QString osRelease()
{
    for (const char *path : {"/etc/os-release", "/usr/lib/os-release"}) {
        QFile file{QLatin1String(path)};
        if (file.open(QIODevice::ReadOnly))
            return QString::fromUtf8(file.readAll());
    }
    return {};
}

// The installed icon theme's copy, else the picture drawn at start.
QIcon applicationIcon()
{
    QIcon icon = QIcon::fromTheme(QStringLiteral(PELKO_DESKTOP_ID));
    if (!icon.isNull())
        return icon;
    const QImage bundled = pelko::AppBrandIconRenderer::bundledIcon();
    return QIcon(QPixmap::fromImage(
        bundled.isNull() ? pelko::AppBrandIconRenderer::renderedImage(512) : bundled));
}

} // namespace

int main(int argc, char *argv[])
{
    // Before any thread; gone last, as the clean end.
    const pelko::TemporaryGuardian guardian;
    pelko::StopSignals::catchSignals();
    // Before Qt's X11 plugin takes the startup id: a later start hands it on.
    const pelko::LaunchActivation launch = pelko::LaunchActivation::fromEnvironment();
    if (!pelko::prepareWindowSystem())
        return 1;
    // A QApplication: Qt's own file dialog is made of widgets.
    QApplication app(argc, argv);
    pelko::AccessibleStates::install();
    QGuiApplication::setOrganizationName(QStringLiteral("Pelko"));
    QGuiApplication::setApplicationName(QStringLiteral("Pelko Converter"));
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Pelko Converter"));
    QGuiApplication::setDesktopFileName(QStringLiteral(PELKO_DESKTOP_ID));
    QGuiApplication::setApplicationVersion(QStringLiteral(PELKO_VERSION));

    // Paths on the command line arrive as files opened with the application; a running
    // instance resolves them against its own folder, hence absolute.
    QStringList paths;
    for (const QString &argument : QGuiApplication::arguments().mid(1))
        paths.append(QFileInfo(argument).absoluteFilePath());
    pelko::SingleInstance instance(pelko::SingleInstance::sessionServerName());
    if (instance.claim({.paths = paths, .launch = launch}) ==
        pelko::SingleInstance::Role::forwarded)
        return 0;

    pelko::AppTheme::installFonts();
    QGuiApplication::setWindowIcon(applicationIcon());

    pelko::SettingsPreferenceStore preferences;
    pelko::MediaProbeService probeService(std::make_shared<pelko::GStreamerMediaFramework>());
    pelko::WindowAppearance appearance;
    appearance.watchDesktopPortal();
    pelko::DisplayConnection display;
    appearance.setTranslucentWindows(display.composesWindows());
    pelko::PanelRequester panels;
    pelko::FreedesktopFileViewer fileViewer;
    const QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    pelko::AppState state(pelko::AppStateServices{
        .preferences = &preferences,
        .probeService = &probeService,
        .searchPaths = pelko::FFmpegSearchPaths::platformDefault(),
        .panels = &panels,
        .fileViewer = &fileViewer,
        .appearance = &appearance,
        .downloadsFolder = downloads.isEmpty() ? std::nullopt : std::optional(downloads),
        .sessionJournal =
            pelko::SystemPaths::applicationStateFolder() + QStringLiteral("/session.journal"),
    });
    pelko::UpdateManager updates(pelko::UpdateServices{
        .preferences = &preferences,
        .sites = pelko::UpdateSites::fromSettings(preferences),
        .currentVersion = QGuiApplication::applicationVersion(),
        .openInBrowser = [](const QUrl &address) { QDesktopServices::openUrl(address); },
        .conversionsRunning = [&state] { return state.batch().engine().isRunning(); },
    });
    QObject::connect(&state.batch(), &pelko::BatchLauncher::batchFinished, &updates,
                     &pelko::UpdateManager::conversionsEnded);
    // Also the end of a quit the user confirmed during a batch.
    pelko::OrderlyQuit quit(state);
    pelko::AppController controller(
        state, pelko::WindowServices{
                   .preferences = &preferences,
                   .appearance = &appearance,
                   .panels = &panels,
                   .osRelease = osRelease(),
                   .coreCount = QThread::idealThreadCount(),
                   .openAddress = [](const QUrl &address) { QDesktopServices::openUrl(address); },
                   .updates = &updates,
                   .quitInOrder = [&quit] { quit.quit(0); },
               });

    const pelko::ButtonKeys buttonKeys;
    const pelko::FocusInSight focusInSight;
    pelko::AppDelegate delegate;
    for (const QString &path : std::as_const(paths))
        delegate.openURLs({QUrl::fromLocalFile(path)});
    delegate.takeForwardedFiles(instance);

    // Mesa's software OpenGL crashes drawing into a window that another client destroyed;
    // where OpenGL is that, Qt Quick's own software renderer draws the window. A renderer
    // the user chose stays.
    if (qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND") &&
        qEnvironmentVariableIsEmpty("QSG_RHI_BACKEND") && display.hasSoftwareOpenGL())
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);

    QQmlApplicationEngine engine;
    // The engine owns the provider; the rows ask it for their thumbnails.
    engine.addImageProvider(QLatin1String(pelko::ThumbnailImageProvider::providerId),
                            new pelko::ThumbnailImageProvider(state.queue()));
    engine.setInitialProperties({{QStringLiteral("controller"), QVariant::fromValue(&controller)}});
    engine.load(QUrl(QStringLiteral("qrc:/Pelko/Main.qml")));
    auto *window = engine.rootObjects().isEmpty()
                       ? nullptr
                       : qobject_cast<QQuickWindow *>(engine.rootObjects().constFirst());
    if (!window)
        return 1;
    delegate.attachWindow(window, &controller);
    const pelko::QtTitleBar titleBar(*window, appearance);
    pelko::PortalFileChooser portal;
    panels.usePortal(&portal, [window] { return pelko::ExportedWindow::of(*window); });

    pelko::FreedesktopNotifier notifier(QGuiApplication::applicationDisplayName(),
                                        QStringLiteral(PELKO_DESKTOP_ID));
    pelko::UnityLauncherEntry launcher(QStringLiteral(PELKO_DESKTOP_ID));
    pelko::BatchNotifications notifications(
        state, {
                   .notifier = &notifier,
                   .launcher = &launcher,
                   .windowIsActive = [window] { return window->isActive(); },
                   .showWindow = [&delegate] { delegate.bringWindowToFront(); },
               });
    // Told to stop from outside, the program cancels the batch and removes its temporary
    // files before it ends. A stop signal ends it with 128 + the signal's number, as a shell
    // reports a program the signal ended; a window destroyed by another client ends it as
    // closing the window does.
    const pelko::StopSignals stopSignals;
    QObject::connect(&stopSignals, &pelko::StopSignals::received, &quit,
                     [&quit](int signal) { quit.quit(128 + signal); });
    display.watchWindow(*window);
    QObject::connect(&display, &pelko::DisplayConnection::windowDestroyed, &quit,
                     [&quit] { quit.quit(0); });
    // With the display gone the event loop cannot run on, and Qt Quick's render thread may
    // be the one to notice: the temporary files go, and the ffmpeg children die with the
    // process. The guardian, seeing no clean end, finds them gone.
    display.whenLost(pelko::removeLiveTemporaryOutputs);

    // Once the window is up: a found update's panel opens above it, and an installer
    // waiting for this start learns that it happened.
    QTimer::singleShot(0, &updates, [&updates] { updates.applicationStarted(); });
    return QGuiApplication::exec();
}
