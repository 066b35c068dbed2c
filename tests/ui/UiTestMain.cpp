#include "AccessibleStates.h"
#include "AppTheme.h"
#include "UiTest.h"

#include <QApplication>
#include <QFile>
#include <QGuiApplication>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

#include <map>
#include <string>

Q_IMPORT_QML_PLUGIN(PelkoPlugin)

namespace pelko::uitest {

namespace {
std::map<std::string, TestFactory> &registry()
{
    static std::map<std::string, TestFactory> tests;
    return tests;
}
} // namespace

bool registerTest(const char *name, TestFactory factory)
{
    registry().emplace(name, std::move(factory));
    return true;
}

} // namespace pelko::uitest

// Runs every registered class, or only the one named by the first argument.
int main(int argc, char *argv[])
{
    QTemporaryDir configHome;
    qputenv("XDG_CONFIG_HOME", configHome.path().toLocal8Bit());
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

    QStringList arguments = QCoreApplication::arguments();
    auto &tests = pelko::uitest::registry();
    if (arguments.size() > 1) {
        const auto only = tests.find(arguments[1].toStdString());
        if (only != tests.end()) {
            arguments.removeAt(1);
            return QTest::qExec(only->second().get(), arguments);
        }
    }
    int failures = 0;
    for (const auto &[name, factory] : tests)
        failures += QTest::qExec(factory().get(), arguments);
    return failures;
}
