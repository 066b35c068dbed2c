#pragma once

#include <QObject>

#include <functional>
#include <memory>

namespace pelko::test {

using TestFactory = std::function<std::unique_ptr<QObject>()>;

bool registerTest(const char *name, TestFactory factory);

// Runs every registered test class, or only the one named by the first argument.
int runRegisteredTests(int argc, char *argv[]);

} // namespace pelko::test

#define PELKO_REGISTER_TEST(Class)                                                                 \
    [[maybe_unused]] static const bool pelkoRegistered##Class =                                    \
        pelko::test::registerTest(#Class, [] { return std::make_unique<Class>(); });
