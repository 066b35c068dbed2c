#include "AccessibleStates.h"
#include "AppTheme.h"
#include "UiTest.h"

#include <QApplication>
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
    // Off screen unless told otherwise, so the pictures do not depend on a desktop.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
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
