#include "TestRegistry.h"

#include <QCoreApplication>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <map>
#include <string>

namespace pelko::test {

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

int runRegisteredTests(int argc, char *argv[])
{
    // Keeps every test away from the user's real preferences.
    QTemporaryDir configHome;
    qputenv("XDG_CONFIG_HOME", configHome.path().toLocal8Bit());
    QStandardPaths::setTestModeEnabled(true);
    QCoreApplication app(argc, argv);
    QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() > 1) {
        const auto only = registry().find(arguments[1].toStdString());
        if (only != registry().end()) {
            arguments.removeAt(1);
            return QTest::qExec(only->second().get(), arguments);
        }
    }
    int failures = 0;
    for (const auto &[name, factory] : registry())
        failures += QTest::qExec(factory().get(), arguments);
    return failures;
}

} // namespace pelko::test
