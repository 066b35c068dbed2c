#pragma once

#include <QString>

#include <optional>

// Locations that differ per desktop platform.
namespace pelko::SystemPaths {

// The folder that ships files beside the executable, when it exists.
[[nodiscard]] std::optional<QString> applicationResourcesFolder();

// The user's login shell, whose start-up files set the search path users rely on.
[[nodiscard]] QString loginShell();

} // namespace pelko::SystemPaths
