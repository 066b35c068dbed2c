#include "AccessibleStates.h"
#include "AppTheme.h"
#include "TestRegistry.h"

#include <QApplication>
#include <QFile>
#include <QGuiApplication>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(PelkoPlugin)

// The window's tests need a QApplication, so they have a main of their own.
int main(int argc, char *argv[])
{
    QTemporaryDir configHome;
    qputenv("XDG_CONFIG_HOME", configHome.path().toLocal8Bit());
    QTemporaryDir stateHome;
    qputenv("XDG_STATE_HOME", stateHome.path().toLocal8Bit());
    QStandardPaths::setTestModeEnabled(true);
    // Off screen unless told otherwise, so the pictures do not depend on a desktop: Qt's
    // own screen of 800x800 first, a larger one beside it that a stored window geometry
    // can fit on, and one of twice the pixels below the first.
    QTemporaryDir screensDir;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        const QString screens = screensDir.filePath(QStringLiteral("screens.json"));
        QFile file(screens);
        if (!file.open(QIODevice::WriteOnly) || file.write(R"({"screens": [
                {"name": "", "x": 0, "y": 0, "width": 800, "height": 800,
                 "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1.0},
                {"name": "second", "x": 800, "y": 0, "width": 1600, "height": 1000,
                 "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1.0},
                {"name": "hidpi", "x": 0, "y": 1200, "width": 2000, "height": 1400,
                 "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 2.0}]})") < 0)
            qFatal("cannot write the off-screen screens");
        file.close();
        qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + screens.toLocal8Bit());
    }
    // A QApplication: Qt's own file dialog is made of widgets.
    QApplication app(argc, argv);
    pelko::AccessibleStates::install();
    pelko::AppTheme::installFonts();

    return pelko::test::runTests(QCoreApplication::arguments());
}
