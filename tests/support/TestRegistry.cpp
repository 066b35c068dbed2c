/*
 * Keeps test factories in a map by name and runs them with QTest. PELKO_REGISTER_TEST calls
 * registerTest during static initialisation, before main; runRegisteredTests then sets the
 * environment, makes the application object and passes its arguments to runTests, whose result is
 * the failure counts added up.
 */
#include "TestRegistry.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <map>
#include <string>

namespace pelko::test {

namespace {
// The map is a function-local static, built on first call, so a registration from another source
// file finds it ready whatever order the static initialisers run in.
std::map<std::string, TestFactory> &registry()
{
    static std::map<std::string, TestFactory> tests;
    return tests;
}
} // namespace

bool registerTest(std::string name, TestFactory factory)
{
    registry().emplace(std::move(name), std::move(factory));
    return true;
}

int runTests(QStringList arguments)
{
    if (arguments.size() > 1) {
        const auto only = registry().find(arguments[1].toStdString());
        if (only != registry().end()) {
            // Without its class name the list suits QTest, which reads further plain arguments as
            // test function names.
            arguments.removeAt(1);
            return QTest::qExec(only->second().get(), arguments);
        }
    }
    int failures = 0;
    for (const auto &[name, factory] : registry())
        failures += QTest::qExec(factory().get(), arguments);
    return failures;
}

int runRegisteredTests(int argc, char *argv[])
{
    // The media corpus stays where bench/corpus.sh keeps it, found before the cache
    // folder moves below.
    if (qEnvironmentVariableIsEmpty("PELKO_CORPUS")) {
        const QString cache =
            qEnvironmentVariable("XDG_CACHE_HOME", QDir::homePath() + QStringLiteral("/.cache"));
        qputenv("PELKO_CORPUS", QFile::encodeName(cache + QStringLiteral("/pelko-corpus")));
    }
    // Keeps every test, and every program it starts, away from the user's real
    // preferences and caches.
    QTemporaryDir configHome;
    qputenv("XDG_CONFIG_HOME", configHome.path().toLocal8Bit());
    QTemporaryDir cacheHome;
    qputenv("XDG_CACHE_HOME", cacheHome.path().toLocal8Bit());
    QTemporaryDir stateHome;
    qputenv("XDG_STATE_HOME", stateHome.path().toLocal8Bit());
    QStandardPaths::setTestModeEnabled(true);
    QCoreApplication app(argc, argv);
    return runTests(QCoreApplication::arguments());
}

} // namespace pelko::test
