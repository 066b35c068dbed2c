#pragma once

#include "toolchain/FFmpegLocator.h"

#include <QCoroTask>
#include <QObject>
#include <QStringList>
#include <QTextStream>

#include <atomic>
#include <memory>

namespace pelko {

class MediaFramework;
class PreferenceStore;

// Tells a running command that it is to stop (Ctrl-C, SIGTERM, SIGHUP, a reader of the
// output gone away). Latched: a command that looks only after a step still sees it.
class CliInterrupt : public QObject {
    Q_OBJECT

public:
    // Any number of times from the main thread; `interrupted` follows once, from the event
    // loop, so that no handler runs inside the code that raised it.
    void raise();
    [[nodiscard]] bool isRaised() const { return m_raised->load(); }
    // Turns true with raise(); for work on other threads.
    [[nodiscard]] std::shared_ptr<const std::atomic<bool>> flag() const { return m_raised; }

Q_SIGNALS:
    void interrupted();

private:
    std::shared_ptr<std::atomic<bool>> m_raised = std::make_shared<std::atomic<bool>>(false);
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

    [[nodiscard]] bool interrupted() const { return interrupt && interrupt->isRaised(); }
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
