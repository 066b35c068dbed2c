#include "AppBrandIcon.h"
#include "AppController.h"
#include "AppTheme.h"
#include "PanelRequester.h"
#include "ThumbnailImageProvider.h"
#include "WindowAppearance.h"
#include "platform/GStreamerMediaFramework.h"
#include "platform/PreferenceStore.h"
#include "state/AppState.h"
#include "toolchain/MediaProbeService.h"

#include <QDesktopServices>
#include <QFile>
#include <QGuiApplication>
#include <QIcon>
#include <QQmlApplicationEngine>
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

} // namespace

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    QGuiApplication::setOrganizationName(QStringLiteral("Pelko"));
    QGuiApplication::setApplicationName(QStringLiteral("Pelko Converter"));
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Pelko Converter"));
    QGuiApplication::setDesktopFileName(QStringLiteral("pelko-converter"));
    pelko::AppTheme::installFonts();
    const QImage bundled = pelko::AppBrandIconRenderer::bundledIcon();
    QGuiApplication::setWindowIcon(QIcon(QPixmap::fromImage(
        bundled.isNull() ? pelko::AppBrandIconRenderer::renderedImage(512) : bundled)));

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
    pelko::AppController controller(
        state, pelko::WindowServices{
                   .preferences = &preferences,
                   .appearance = &appearance,
                   .panels = &panels,
                   .osRelease = osRelease(),
                   .coreCount = QThread::idealThreadCount(),
                   .openAddress = [](const QUrl &address) { QDesktopServices::openUrl(address); },
                   .fileViewer = &fileViewer,
               });

    QQmlApplicationEngine engine;
    // The engine owns the provider; the rows ask it for their thumbnails.
    engine.addImageProvider(QLatin1String(pelko::ThumbnailImageProvider::providerId),
                            new pelko::ThumbnailImageProvider(state));
    engine.setInitialProperties({{QStringLiteral("controller"), QVariant::fromValue(&controller)}});
    engine.load(QUrl(QStringLiteral("qrc:/Pelko/Main.qml")));
    if (engine.rootObjects().isEmpty())
        return 1;

    // Paths on the command line arrive as files opened with the application.
    const QStringList paths = QGuiApplication::arguments().mid(1);
    if (!paths.isEmpty())
        QTimer::singleShot(0, &controller, [&controller, paths] { controller.openFiles(paths); });
    return QGuiApplication::exec();
}
