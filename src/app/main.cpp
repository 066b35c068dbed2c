#include "AppBrandIcon.h"
#include "AppController.h"
#include "AppDelegate.h"
#include "AppTheme.h"
#include "BatchNotifications.h"
#include "PanelRequester.h"
#include "ThumbnailImageProvider.h"
#include "WindowAppearance.h"
#include "platform/DesktopNotifications.h"
#include "platform/GStreamerMediaFramework.h"
#include "platform/PreferenceStore.h"
#include "platform/SingleInstance.h"
#include "state/AppState.h"
#include "toolchain/MediaProbeService.h"
#include "updates/UpdateManager.h"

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
    QGuiApplication app(argc, argv);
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
    if (instance.claim(paths) == pelko::SingleInstance::Role::forwarded)
        return 0;

    pelko::AppTheme::installFonts();
    QGuiApplication::setWindowIcon(applicationIcon());

    pelko::SettingsPreferenceStore preferences;
    pelko::MediaProbeService probeService(std::make_shared<pelko::GStreamerMediaFramework>());
    pelko::WindowAppearance appearance;
    appearance.watchDesktopPortal();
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
    });
    pelko::UpdateManager updates(pelko::UpdateServices{
        .preferences = &preferences,
        .sites = pelko::UpdateSites::fromSettings(preferences),
        .currentVersion = QGuiApplication::applicationVersion(),
        .openInBrowser = [](const QUrl &address) { QDesktopServices::openUrl(address); },
        .conversionsRunning = [&state] { return state.engine().isRunning(); },
    });
    QObject::connect(&state, &pelko::AppState::batchFinished, &updates,
                     &pelko::UpdateManager::conversionsEnded);
    pelko::AppController controller(
        state, pelko::WindowServices{
                   .preferences = &preferences,
                   .appearance = &appearance,
                   .panels = &panels,
                   .osRelease = osRelease(),
                   .coreCount = QThread::idealThreadCount(),
                   .openAddress = [](const QUrl &address) { QDesktopServices::openUrl(address); },
                   .fileViewer = &fileViewer,
                   .updates = &updates,
               });

    pelko::AppDelegate delegate;
    for (const QString &path : std::as_const(paths))
        delegate.openURLs({QUrl::fromLocalFile(path)});
    delegate.takeForwardedFiles(instance);

    QQmlApplicationEngine engine;
    // The engine owns the provider; the rows ask it for their thumbnails.
    engine.addImageProvider(QLatin1String(pelko::ThumbnailImageProvider::providerId),
                            new pelko::ThumbnailImageProvider(state));
    engine.setInitialProperties({{QStringLiteral("controller"), QVariant::fromValue(&controller)}});
    engine.load(QUrl(QStringLiteral("qrc:/Pelko/Main.qml")));
    auto *window = engine.rootObjects().isEmpty()
                       ? nullptr
                       : qobject_cast<QQuickWindow *>(engine.rootObjects().constFirst());
    if (!window)
        return 1;
    delegate.attachWindow(window, &controller);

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
    // Once the window is up: a found update's panel opens above it, and an installer
    // waiting for this start learns that it happened.
    QTimer::singleShot(0, &updates, [&updates] { updates.applicationStarted(); });
    return QGuiApplication::exec();
}
