#pragma once

#include "toolchain/FFmpegLocator.h"

#include <QCoroTask>
#include <QObject>
#include <QStringList>
#include <QTextStream>

#include <memory>

namespace pelko {

class MediaFramework;
class PreferenceStore;

// Tells a running command that the user wants it to stop (Ctrl-C).
class CliInterrupt : public QObject {
    Q_OBJECT

Q_SIGNALS:
    void interrupted();
};

// Everything the command line reaches outside itself, so tests can substitute it.
struct CliEnvironment {
    const PreferenceStore &preferences;
    FFmpegSearchPaths searchPaths;
    std::shared_ptr<const MediaFramework> mediaFramework;
    QTextStream &out;
    QTextStream &err;
    CliInterrupt *interrupt = nullptr;
    // Standard output is a terminal: progress is drawn as a live bar.
    bool terminal = false;
};

namespace CliExit {
constexpr int ok = 0;
constexpr int failed = 1;
constexpr int usage = 2;
constexpr int noFFmpeg = 3;
constexpr int interrupted = 130;
} // namespace CliExit

// The one-line hint shown when no ffmpeg can be found.
[[nodiscard]] QString installHint();

// Runs one command; `arguments` excludes the program name. Never writes preferences.
[[nodiscard]] QCoro::Task<int> runCli(QStringList arguments, CliEnvironment environment);

} // namespace pelko
