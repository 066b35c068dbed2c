#pragma once

#include "CliApplication.h"
#include "CliArguments.h"

namespace pelko {

// The commands that spread a batch over machines, after plan: run-job and summary.

[[nodiscard]] QString runJobUsage();
extern const QString summaryUsage;

// Converts job lines made by plan, given as operands or on standard input, with the normal
// pipeline, printing convert's JSON events.
[[nodiscard]] QCoro::Task<int> runRunJob(CliArguments arguments, CliEnvironment environment);
// Sums up the JSON events of convert and run-job runs, from files or standard input.
[[nodiscard]] QCoro::Task<int> runSummary(CliArguments arguments, CliEnvironment environment);

} // namespace pelko
