#pragma once

#include <QString>

#include <optional>

// Locations that differ per desktop platform.
namespace pelko::SystemPaths {

// The folder that ships files beside the executable, when it exists.
[[nodiscard]] std::optional<QString> applicationResourcesFolder();

// The user's login shell, whose start-up files set the search path users rely on.
[[nodiscard]] QString loginShell();

// The program's own folder for state that outlives a run but is no preference, such as
// the queue kept for the next start: `$XDG_STATE_HOME/pelko-converter`, where that is an
// absolute path, else `~/.local/state/pelko-converter`. It need not exist.
[[nodiscard]] QString applicationStateFolder();

} // namespace pelko::SystemPaths
