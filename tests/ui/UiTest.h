#pragma once

#include <QObject>

#include <functional>
#include <memory>

// The window's tests need a QGuiApplication, so they have a main of their own.
namespace pelko::uitest {

using TestFactory = std::function<std::unique_ptr<QObject>()>;
bool registerTest(const char *name, TestFactory factory);

} // namespace pelko::uitest

#define PELKO_REGISTER_UI_TEST(Class)                                                              \
    [[maybe_unused]] static const bool pelkoUiRegistered##Class =                                  \
        pelko::uitest::registerTest(#Class, [] { return std::make_unique<Class>(); });
