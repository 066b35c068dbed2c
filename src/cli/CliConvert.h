#pragma once

#include "CliApplication.h"
#include "CliArguments.h"

namespace pelko {

extern const QStringList convertFlags;
extern const QStringList convertValues;
extern const QString convertUsage;
extern const QString scanUsage;

// Runs paths through intake, probing, naming and the engine, as the window would.
[[nodiscard]] QCoro::Task<int> runConvert(CliArguments arguments, CliEnvironment environment);
// Prints what intake would take from the paths, without probing.
[[nodiscard]] QCoro::Task<int> runScan(CliArguments arguments, CliEnvironment environment);

} // namespace pelko
