#pragma once

#include "CliApplication.h"
#include "CliArguments.h"

namespace pelko {

[[nodiscard]] QStringList convertFlags();
[[nodiscard]] QStringList convertValues();
[[nodiscard]] QString convertUsage();
[[nodiscard]] QStringList planFlags();
[[nodiscard]] QStringList planValues();
[[nodiscard]] QString planUsage();
extern const QString scanUsage;
[[nodiscard]] QStringList watchFlags();
[[nodiscard]] QStringList watchValues();
[[nodiscard]] QString watchUsage();

// Runs paths through intake, probing, naming and the engine, as the window would.
[[nodiscard]] QCoro::Task<int> runConvert(CliArguments arguments, CliEnvironment environment);
// Prints the jobs convert would run as job lines for run-job, without probing.
[[nodiscard]] QCoro::Task<int> runPlan(CliArguments arguments, CliEnvironment environment);
// Converts what comes to rest in the folders, as convert would, until interrupted.
[[nodiscard]] QCoro::Task<int> runWatch(CliArguments arguments, CliEnvironment environment);
// Prints what intake would take from the paths, without probing.
[[nodiscard]] QCoro::Task<int> runScan(CliArguments arguments, CliEnvironment environment);

} // namespace pelko
