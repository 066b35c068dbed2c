#pragma once

#include "toolchain/FFmpegLocator.h"

#include <QCoroTask>
#include <QStringList>
#include <QTextStream>

namespace pelko {

class PreferenceStore;

// Everything the command line reaches outside itself, so tests can substitute it.
struct CliEnvironment {
    const PreferenceStore &preferences;
    FFmpegSearchPaths searchPaths;
    QTextStream &out;
    QTextStream &err;
};

namespace CliExit {
constexpr int ok = 0;
constexpr int usage = 2;
constexpr int noFFmpeg = 3;
} // namespace CliExit

// Runs one command; `arguments` excludes the program name. Never writes preferences.
[[nodiscard]] QCoro::Task<int> runCli(QStringList arguments, CliEnvironment environment);

} // namespace pelko
