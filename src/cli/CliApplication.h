#pragma once

#include "CliArguments.h"
#include "model/MediaFile.h"
#include "platform/CancelToken.h"
#include "toolchain/FFmpegLocator.h"

#include <QCoroTask>
#include <QStringList>
#include <QTextStream>

#include <memory>
#include <variant>

namespace pelko {

class MediaFramework;
class MediaProbeService;
class PreferenceStore;

// Everything the command line reaches outside itself, so tests can substitute it.
struct CliEnvironment {
    const PreferenceStore &preferences;
    FFmpegSearchPaths searchPaths;
    std::shared_ptr<const MediaFramework> mediaFramework;
    QTextStream &out;
    QTextStream &err;
    // Stopped when the command is to stop (Ctrl-C, SIGTERM, SIGHUP, a reader of the output
    // gone away), with stopQueued(); latched, so a command that looks only after a step
    // still sees it.
    CancelToken *interrupt = nullptr;
    // Standard output is a terminal: progress is drawn as a live bar.
    bool terminal = false;
    // Where run-job and summary read lines when no operands give them.
    int standardInput = 0;

    [[nodiscard]] bool interrupted() const { return interrupt && interrupt->isStopped(); }
};

namespace CliExit {
constexpr int ok = 0;
constexpr int failed = 1;
constexpr int usage = 2;
constexpr int noFFmpeg = 3;
constexpr int interrupted = 130;
} // namespace CliExit

// A line for standard error, without its line feed: the program's name, then the message,
// printed as outside text, since most messages name a path or quote an input.
[[nodiscard]] QString errorLine(const QString &message);

// The one-line hint shown when no ffmpeg can be found.
[[nodiscard]] QString installHint();

// The FFmpeg installation to use: --ffmpeg takes the place of the stored custom path for
// this run only.
[[nodiscard]] QCoro::Task<std::optional<FFmpegInstallation>>
locateInstallation(CliArguments arguments, CliEnvironment environment);

// The installation found, or else the exit status to end with: interrupted, or no FFmpeg
// (with the hint on standard error).
[[nodiscard]] QCoro::Task<std::variant<FFmpegInstallation, int>>
requireInstallation(CliArguments arguments, CliEnvironment environment);

// Cancels the service's probes and thumbnails when the command is interrupted.
void cancelOnInterrupt(const CliEnvironment &environment, MediaProbeService &service);

// A file given by its path, not found by intake: named by its file name.
[[nodiscard]] MediaFile mediaFileFor(const QString &path);

// Runs one command; `arguments` excludes the program name. Never writes preferences.
[[nodiscard]] QCoro::Task<int> runCli(QStringList arguments, CliEnvironment environment);

} // namespace pelko
