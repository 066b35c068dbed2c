#pragma once

#include <QObject>
#include <QStringList>

#include <functional>
#include <memory>
#include <string>

namespace pelko::test {

using TestFactory = std::function<std::unique_ptr<QObject>()>;

bool registerTest(std::string name, TestFactory factory);

// Runs every registered test class, or only the one named by the first argument, in the
// application object the caller made.
int runTests(QStringList arguments);

// Makes a test executable's environment and its application object, then runs its tests.
int runRegisteredTests(int argc, char *argv[]);

} // namespace pelko::test

// Alone on its line, at its start: CTest's entries are read from these lines when the build
// is configured (pelko_add_registered_tests in tests/support/CMakeLists.txt).
#define PELKO_REGISTER_TEST(Class)                                                                 \
    [[maybe_unused]] static const bool pelkoRegistered##Class =                                    \
        pelko::test::registerTest(#Class, [] { return std::make_unique<Class>(); });
