/*
 * Runs the scan, plan, convert and watch commands and supplies their option lists and help texts.
 * Plan and convert go through a BatchSetup, which finds FFmpeg, applies the options to an AppState
 * and takes the paths into its queue; plan then prints the named jobs, while convert starts the
 * batch or, for a dry run, shows its commands. Watch uses the setup for FFmpeg and options alone,
 * then loops: it searches the folders, converts the files come to rest through the same queue, and
 * waits. Scan needs neither FFmpeg nor an AppState. Between the steps an optional exit status is
 * handed up, and a present value ends the command.
 */
#include "CliConvert.h"

#include "CliPresets.h"
#include "CliReporter.h"
#include "CliSettings.h"
#include "FolderWatch.h"
#include "PlannedJob.h"
#include "WatchState.h"
#include "engine/OutputNaming.h"
#include "model/FFmpegCommandLine.h"
#include "model/MediaFileTypes.h"
#include "model/OutsideText.h"
#include "platform/PreferenceStore.h"
#include "state/AppState.h"
#include "state/FileIntakeService.h"
#include "state/IntakeNotice.h"
#include "state/UserSettings.h"
#include "toolchain/MediaProbeService.h"

#include <QCoroSignal>
#include <QFileInfo>
#include <QJsonArray>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <cmath>
#include <memory>

namespace pelko {

namespace {

// Scan, the hardware check and the intake step take the option's name from this entry, and scan
// its accepted values too, so they follow a change made there. runWatch spells out --mode itself
// and has to be kept in step.
constexpr const SettingChoice<ConversionMode> &modeField = settingField(&ConversionSettings::mode);

// Why the installation cannot produce `chosen`, if it cannot.
template <CatalogEnum E>
std::optional<QString> unavailableChoice(E chosen, const QList<E> &available)
{
    // An empty result means the choice can be used. A present one is the finished error text,
    // which applyOptions() prints before ending with a usage error.
    if (available.contains(chosen))
        return std::nullopt;
    return QStringLiteral("this FFmpeg cannot encode %1; available: %2")
        .arg(caseName(chosen), caseNames(available).join(u' '));
}

// Resolves against the current folder without following links, and keeps order and repeats: run in
// /home/u, "clips/a.mov" becomes "/home/u/clips/a.mov". runWatch resolves its folders differently,
// with links followed, because it has to recognise one folder given twice.
QStringList absolutePaths(const QStringList &operands)
{
    QStringList paths;
    for (const QString &operand : operands)
        paths.append(QFileInfo(operand).absoluteFilePath());
    return paths;
}

// The folder --output names, as the batch writes into it.
std::optional<QString> outputFolder(const CliArguments &arguments)
{
    const std::optional<QString> output = arguments.value(QStringLiteral("--output"));
    // Absent stays absent: applyOptions() takes that to mean beside the source, and a scan or a
    // watch then has no output folder to leave out.
    return output ? std::optional(QFileInfo(*output).absoluteFilePath()) : std::nullopt;
}

// Whether the conversion may encode on a GPU: not with --no-hardware or the stored
// preference off (unless --hardware), nor in a mode named by --mode that makes no video.
// Without --mode the files decide, so a video mode stays possible.
bool mayUseHardware(const CliArguments &arguments, const PreferenceStore &preferences)
{
    constexpr const SettingSwitch &hardware =
        settingField(&ConversionSettings::useHardwareAcceleration);
    // The off flag is tested first, so it wins when both flags are given.
    if (arguments.has(QLatin1String(hardware.offFlag)))
        return false;
    // The on flag overrides the stored preference, so the store is read just when that flag is
    // missing. A preference that was never stored counts as on.
    if (!arguments.has(QLatin1String(hardware.onFlag))) {
        const std::optional<QVariant> stored =
            preferences.value(QLatin1String(UserSettings::hardwareKey));
        if (stored && !stored->toBool())
            return false;
    }
    const std::optional<QString> mode = arguments.value(QLatin1String(modeField.option));
    // A mode name that cannot be read ends up like no mode at all and leaves the answer at true.
    // This runs while BatchSetup is being built, before the options are checked, so it has no way
    // to report a usage error.
    const std::optional<ConversionMode> named = mode ? modeField.valueNamed(*mode) : std::nullopt;
    return !named || *named == ConversionMode::videoToVideo;
}

const QString skipExistingFlag = QStringLiteral("--skip-existing");

// For people: the files a batch leaves out, as the window's notice says it.
void reportAlreadyConverted(QTextStream &err, qsizetype count)
{
    if (count > 0)
        err << IntakeNotice::alreadyConverted(count) << '\n';
}

// What convert and plan share, on the window's own road through AppState: the FFmpeg
// found, the options applied, the paths taken in. Planning probes nothing, so that a
// plan of a whole archive costs one pass over its folders.
class BatchSetup {
public:
    // With `probes` false there is no probe service and the GPU trials are dropped from the search
    // paths, which is what plan asks for. Convert and watch pass true.
    BatchSetup(CliArguments arguments, CliEnvironment environment, bool probes)
        : m_arguments(std::move(arguments))
        , m_environment(std::move(environment))
        // Every write lands in the overlay: the user's preferences stay as they are.
        , m_preferences(m_environment.preferences)
        , m_probeService(probes ? std::make_unique<MediaProbeService>(m_environment.mediaFramework)
                                : nullptr)
        , m_state(
              AppStateServices{
                  .preferences = &m_preferences,
                  .probeService = m_probeService.get(),
                  .searchPaths = searchPathsFor(probes),
                  .panels = nullptr,
                  .fileViewer = nullptr,
                  .appearance = nullptr,
                  .downloadsFolder = std::nullopt,
                  .showsQueue = false,
              },
              /*skipInitialProbe=*/true)
    {
        // The path has to be in the overlay before configure() lets the state look for FFmpeg. The
        // state above is built with its initial probe skipped, so setting the path in the
        // constructor's body is early enough.
        if (const std::optional<QString> ffmpeg = m_arguments.value(QStringLiteral("--ffmpeg")))
            m_preferences.setValue(QLatin1String(FFmpegLocator::customPathKey), *ffmpeg);
    }

    [[nodiscard]] AppState &state() { return m_state; }
    // Set by prepare() for an operand that intake refuses. Plan and convert go on with the other
    // operands but end with status 1 because of it.
    [[nodiscard]] bool anyRejected() const { return m_anyRejected; }

    // Absent once the FFmpeg is found and the options applied; otherwise the exit status.
    QCoro::Task<std::optional<int>> configure()
    {
        // Connected before the first step: an interrupt stops whichever step is under way
        // and is latched for those after it, so no job starts once it came.
        QPointer<AppState> guard(&m_state);
        if (m_environment.interrupt) {
            // The state is the connection's context, so the connection ends with it.
            QObject::connect(m_environment.interrupt, &CancelToken::stopped, &m_state, [guard] {
                if (!guard)
                    return;
                guard->stopIntake();
                guard->cancelConversion();
            });
        }
        QCoro::Task<> refreshing = m_state.refreshFFmpegInstallation();
        co_await refreshing;
        // Asked before the installation is looked at: a search cut short by Ctrl-C may have found
        // nothing, and that has to end with 130, not with the install hint and 3.
        if (m_environment.interrupted())
            co_return CliExit::interrupted;
        if (!m_state.ffmpeg().installation()) {
            m_environment.err << installHint() << '\n';
            co_return CliExit::noFFmpeg;
        }
        // The options come after the search because the chosen video format and audio codec are
        // checked against what the FFmpeg found can encode.
        co_return applyOptions();
    }

    // Absent once the queue holds what the paths give; otherwise the exit status. Skipped
    // paths and the intake's notice go to `notices`.
    QCoro::Task<std::optional<int>> prepare(Reporter &notices)
    {
        QCoro::Task<std::optional<int>> configuring = configure();
        if (const std::optional<int> status = co_await configuring)
            co_return status;

        // Named here because intake only counts what it cannot take.
        for (const QString &operand : std::as_const(m_arguments.operands)) {
            // Checks the operands themselves, not the files inside a folder. The check uses the
            // absolute path, while the message repeats the operand as it was typed.
            const std::optional<QString> reason =
                FileIntakeService::rejectionReason(QFileInfo(operand).absoluteFilePath());
            if (!reason)
                continue;
            // A refused operand does not end the command. With one good and one refused path, the
            // good one is still planned or converted, and the exit status is 1.
            m_anyRejected = true;
            if (notices.json())
                notices.event({{QStringLiteral("event"), QStringLiteral("skipped")},
                               {QStringLiteral("input"), operand},
                               {QStringLiteral("reason"), *reason}});
            else
                notices.line(QStringLiteral("skipped %1: %2").arg(operand, *reason));
        }
        // The mode may follow the files just when --mode was not given, so a mode the user named
        // is not changed by what the paths hold. Callers must therefore read the settings after
        // prepare(), not before.
        QCoro::Task<> intake = m_state.addFiles(
            absolutePaths(m_arguments.operands),
            /*allowModeSwitch=*/!m_arguments.value(QLatin1String(modeField.option)));
        co_await intake;
        if (m_state.intakeNotice())
            notices.notice(*m_state.intakeNotice());
        // The jobs are built from the queue's files and their metadata, so convert must not go on
        // while probes are still running.
        QCoro::Task<> probing = m_state.queue().waitForProbing();
        co_await probing;
        // Comes before the test for an empty queue: an interrupt stops the intake and can leave
        // the queue empty, which would otherwise be reported as nothing to convert, with status 1
        // in place of 130.
        if (m_environment.interrupted())
            co_return CliExit::interrupted;
        if (m_state.queue().files().isEmpty()) {
            m_environment.err << "pelko-converter-cli: nothing to convert\n";
            co_return CliExit::failed;
        }
        co_return std::nullopt;
    }

    // The jobs of the queue with their outputs made unique, as a batch would start them,
    // and the files it would leave out; these are counted on standard error.
    [[nodiscard]] QList<ConversionJob> jobs() const
    {
        // Names the jobs without starting them, for plan and for a dry run; a real conversion goes
        // through convertQueue(). The settings and destination are read from the state at this
        // moment, so configure() must have applied the options first.
        const NamedJobs named = BatchLauncher::batchJobs(
            m_state.queue().files(), m_state.userSettings().settings(),
            m_state.userSettings().destinationMode(), m_state.userSettings().existingOutputs(),
            m_state.userSettings().customDestinationURL());
        // Printed on each call, so a caller should fetch the jobs once and keep the list.
        reportAlreadyConverted(m_environment.err, named.alreadyConverted);
        return named.jobs;
    }

private:
    // A conversion that cannot use the GPU, and a plan, start no GPU trial encode.
    [[nodiscard]] FFmpegSearchPaths searchPathsFor(bool probes) const
    {
        // A copy, so that dropping the trials leaves the environment's own search paths as they
        // were. For example, "convert --mode audioToAudio" loses the trials here, while a plain
        // "convert" keeps them unless the stored preference is off.
        FFmpegSearchPaths paths = m_environment.searchPaths;
        if (!probes || !mayUseHardware(m_arguments, m_environment.preferences))
            paths.gpuTrials.reset();
        return paths;
    }

    // The settings, destination and what an existing output gets; absent unless they are a
    // usage error.
    std::optional<int> applyOptions()
    {
        // Starts from the stored settings, so whatever no option names keeps the user's stored
        // value. The changes are made to this local copy, and a usage error returns before any of
        // them reaches the state.
        ConversionSettings settings = m_state.userSettings().settings();
        QString error;
        // The second call is skipped when the first fails, so `error` holds the reason of the
        // first failure.
        if (!applySettingOptions(m_arguments, settings, error) ||
            !applyJobsOption(m_arguments, settings, error)) {
            m_environment.err << errorLine(error) << '\n';
            return CliExit::usage;
        }
        // The video format is checked first and the audio codec just when the format passed, so
        // one message is printed even if neither can be encoded.
        std::optional<QString> unavailable =
            unavailableChoice(settings.videoFormat, m_state.ffmpeg().availableVideoFormats());
        if (!unavailable)
            unavailable =
                unavailableChoice(settings.audioCodec, m_state.ffmpeg().availableAudioCodecs());
        if (unavailable) {
            m_environment.err << errorLine(*unavailable) << '\n';
            return CliExit::usage;
        }
        m_state.setSettings(settings);
        // The folder is set before the mode that uses it, so the state is not left in custom
        // folder mode with an earlier folder.
        if (const std::optional<QString> output = outputFolder(m_arguments)) {
            m_state.setCustomDestinationURL(*output);
            m_state.setDestinationMode(DestinationMode::customFolder);
        } else {
            // Set outright, not left alone: a custom folder in the stored preferences would
            // otherwise decide where the outputs go when --output is not given.
            m_state.setDestinationMode(DestinationMode::sameAsSource);
        }
        // Both are set on each run, also to false, so that a stored preference does not decide for
        // the command line. Watch does not list --skip-existing among its flags, so there the
        // second one is set to false.
        m_state.setOverwriteExisting(m_arguments.has(QStringLiteral("--overwrite")));
        m_state.setSkipExisting(m_arguments.has(skipExistingFlag));
        return std::nullopt;
    }

    // The order of these members matters. The state holds pointers to the overlay store and the
    // probe service, and the search paths handed to it are worked out from the arguments and the
    // environment, so it is declared after all of them: it is built later and destroyed earlier
    // than they are.
    CliArguments m_arguments;
    CliEnvironment m_environment;
    OverlayPreferenceStore m_preferences;
    std::unique_ptr<MediaProbeService> m_probeService;
    AppState m_state;
    bool m_anyRejected = false;
};

// Converts the queue as Convert does; resolves once the batch has ended, with false when
// none could start (whose end would never come).
QCoro::Task<bool> convertQueue(AppState &state)
{
    // Ties the connection below to this coroutine: the lambda writes to a local variable, which
    // must not be reached once the coroutine has ended.
    QObject context;
    bool batchDone = false;
    QObject::connect(&state.batch(), &BatchLauncher::batchFinished, &context,
                     [&batchDone] { batchDone = true; });
    // Started after the connection is made, so that a batch that finishes while it is still being
    // started sets the flag too.
    if (!state.startConversion())
        co_return false;
    // The flag is tested before waiting. If the signal has already been sent, waiting for the next
    // one would not end.
    while (!batchDone) {
        auto finished = qCoro(&state.batch(), &BatchLauncher::batchFinished);
        co_await finished;
    }
    co_return true;
}

// 24 hours in seconds. The limit itself is accepted, since settleTime() refuses just what is above
// it.
constexpr double maxSettleSeconds = 86400;

// --settle S: how long a file stays unchanged before a watch converts it, 10 s unless given.
std::optional<std::chrono::milliseconds> settleTime(const CliArguments &arguments, QString &error)
{
    const QString text = arguments.value(QStringLiteral("--settle")).value_or(QStringLiteral("10"));
    bool ok = false;
    const double seconds = text.toDouble(&ok);
    if (!ok || !(seconds > 0) || seconds > maxSettleSeconds) {
        error = QStringLiteral("unknown --settle %1; accepted: seconds above 0, at most %2")
                    .arg(text)
                    .arg(maxSettleSeconds);
        return std::nullopt;
    }
    // Rounded to whole milliseconds but at least 1: 2.5 gives 2500, while 0.0001 rounds to 0 and
    // is raised to 1. A wait of 0 would make the watch search its folders without a pause.
    return std::chrono::milliseconds(std::max<qint64>(1, std::llround(seconds * 1000)));
}

// Without --mode the mode follows the files, as it does for files dropped into an empty
// queue: it stays while it takes some of them, else it becomes the first that does. The
// files it does not take wait for the next round.
QList<MediaFile> takenInMode(AppState &state, QList<MediaFile> files)
{
    const auto takesAny = [&files](ConversionMode mode) {
        return std::any_of(files.cbegin(), files.cend(), [mode](const MediaFile &file) {
            return MediaFileTypes::isAccepted(file.url, mode);
        });
    };
    // One fitting file is enough to keep the current mode: of three files of which it takes one,
    // that one is converted now and the other two are dropped from this round.
    ConversionMode mode = state.userSettings().settings().mode;
    if (!takesAny(mode)) {
        const auto modes = allCases<ConversionMode>();
        const auto taking = std::find_if(modes.begin(), modes.end(), takesAny);
        // When no mode takes any of the files, the mode stays as it is and the filter below leaves
        // an empty list.
        if (taking != modes.end()) {
            mode = *taking;
            state.switchMode(mode);
        }
    }
    // Files dropped here get no job, so runWatch does not record them as handled and a later
    // search can return them.
    files.removeIf(
        [mode](const MediaFile &file) { return !MediaFileTypes::isAccepted(file.url, mode); });
    return files;
}

// One batch of the files come to rest, through the queue as convert's; true once it ran.
QCoro::Task<bool> convertRested(AppState &state, QList<FolderWatch::Found> rested, bool modeGiven,
                                const CliEnvironment &environment)
{
    // The queue still holds the files of the round before, which would be converted again without
    // this.
    state.clearFiles();
    QList<MediaFile> files;
    for (const FolderWatch::Found &found : rested)
        files.append(found.file);
    state.addFound(modeGiven ? files : takenInMode(state, files));
    QCoro::Task<> probing = state.queue().waitForProbing();
    co_await probing;
    // False tells runWatch that no batch ran. It is also the result when a batch could not start;
    // the watch then waits before it searches again.
    if (environment.interrupted())
        co_return false;
    QCoro::Task<bool> converting = convertQueue(state);
    co_return co_await converting;
}

const QString destinationHelp =
    QStringLiteral("  --output DIR           Put the outputs into DIR, mirroring dropped folders.\n"
                   "  --ffmpeg PATH          Try this ffmpeg first, for this run only.\n");

} // namespace

// The flags convert accepts. A new one needs its name here, its line in convertUsage() and the
// code that reads it.
QStringList convertFlags()
{
    return QStringList{QStringLiteral("--json"), QStringLiteral("--dry-run"),
                       QStringLiteral("--overwrite"), skipExistingFlag} +
           settingFlags();
}

// There is no --json, as a plan is JSON lines in any case, and no --overwrite, as a planned output
// does not replace an existing file.
QStringList planFlags()
{
    return QStringList{skipExistingFlag} + settingFlags();
}

QStringList convertValues()
{
    return QStringList{QStringLiteral("--output"), QStringLiteral("--ffmpeg"), jobsOption,
                       presetOption} +
           settingValues();
}

// The exit statuses in the text repeat the CliExit constants and have to change with them.
QString convertUsage()
{
    return QStringLiteral(
               "Usage: pelko-converter-cli convert [OPTIONS] PATH...\n"
               "\n"
               "Convert files and folders as the window would: folders are searched recursively,\n"
               "outputs go beside their sources (or into --output) and never replace a source.\n"
               "\n") +
           presetHelp() + settingsHelp() + jobsHelp() + destinationHelp +
           QStringLiteral(
               "  --overwrite            Replace existing files that are not sources.\n"
               "  --skip-existing        Leave out the sources whose output is already there and\n"
               "                         no older than the source, so that a rerun converts\n"
               "                         only what is missing. Wins over --overwrite: such\n"
               "                         outputs are kept. Counted on standard error, or in\n"
               "                         the summary's alreadyConverted with --json.\n"
               "  --dry-run              Show each job's output and ffmpeg command; write "
               "nothing.\n"
               "  --json                 Print JSON lines instead of text.\n"
               "\n"
               "Exit status: 0 every file converted or left out as already converted, 1 a file\n"
               "failed or nothing to convert, 2 usage error, 3 no FFmpeg, 130 interrupted.\n");
}

// Unlike convert, plan takes no jobs option, since it runs nothing.
QStringList planValues()
{
    return QStringList{QStringLiteral("--output"), QStringLiteral("--ffmpeg"), presetOption} +
           settingValues();
}

// Neither --dry-run nor --skip-existing is offered: a watch keeps its own record of the files it
// has dealt with.
QStringList watchFlags()
{
    return QStringList{QStringLiteral("--json"), QStringLiteral("--overwrite")} + settingFlags();
}

// Built on convert's list, so a value option added there is accepted by watch as well.
QStringList watchValues()
{
    return convertValues() + QStringList{QStringLiteral("--settle")};
}

// The default of 10 seconds named in the text is set in settleTime(); change both together.
QString watchUsage()
{
    return QStringLiteral(
               "Usage: pelko-converter-cli watch [OPTIONS] DIR...\n"
               "\n"
               "Watch folders, their subfolders too, and convert every media file in them as\n"
               "convert would, those there at the start as well as those that arrive, once each\n"
               "is complete: unchanged for the settle time and no longer open for writing.\n"
               "Hidden files and folders, the output folder and the watch's own outputs are never\n"
               "taken. A file is converted once: what the watch converted, saw fail or made is\n"
               "kept in a state file in $XDG_STATE_HOME/pelko-converter/ (by default\n"
               "~/.local/state/pelko-converter/), and a file is taken again only once its size or\n"
               "modification time has changed. Runs until stopped.\n"
               "\n") +
           settingsHelp() + jobsHelp() + destinationHelp +
           QStringLiteral(
               "  --overwrite            Replace existing files that are not sources.\n"
               "  --settle S             Seconds a file stays unchanged before it is converted\n"
               "                         (default 10; fractions too); the folders are also\n"
               "                         searched again this often.\n"
               "  --json                 Print JSON lines instead of text: one when the watch\n"
               "                         starts, then one per file.\n"
               "\n"
               "Ctrl-C, SIGTERM and SIGHUP stop the conversions under way, remove their temporary\n"
               "files and end the watch. Exit status: 1 another watch of the same folders runs,\n"
               "2 usage error, 3 no FFmpeg, 130 stopped.\n");
}

QString planUsage()
{
    return QStringLiteral(
               "Usage: pelko-converter-cli plan [OPTIONS] PATH...\n"
               "\n"
               "Plan the batch convert would run, without probing or converting: one JSON line\n"
               "per job with its source, the output chosen by the naming rules and every setting.\n"
               "run-job converts such lines, on this machine or any other that sees the same\n"
               "paths. An output never replaces an existing file: one that appears at a planned\n"
               "name by the time the job ends makes it take the next free name.\n"
               "\n") +
           presetHelp() + settingsHelp() + destinationHelp +
           QStringLiteral(
               "  --skip-existing        Write no line for a source whose output is already\n"
               "                         there, no older than the source: planned again after\n"
               "                         a run, only what is missing is left.\n"
               "\n"
               "Skipped paths, the count of files already converted and notices go to standard\n"
               "error.\n"
               "Exit status: 0 every path planned, 1 a path skipped or nothing to convert,\n"
               "2 usage error, 3 no FFmpeg, 130 interrupted.\n");
}

const QString scanUsage = QStringLiteral(
    "Usage: pelko-converter-cli scan [--mode M] [--output DIR] PATH...\n\n"
    "Show what intake takes from files and folders, without probing.\n\n"
    "  --mode M       videoToVideo (default), videoToAudio or audioToAudio\n"
    "  --output DIR   Leave DIR out of the folders, as convert --output DIR does.\n");

// Reads neither preferences nor FFmpeg, so it works on a machine without one. Once the mode is
// understood the status is 0, even when nothing was accepted.
QCoro::Task<int> runScan(CliArguments arguments, CliEnvironment environment)
{
    ConversionMode mode = ConversionMode::videoToVideo;
    if (const std::optional<QString> text = arguments.value(QLatin1String(modeField.option))) {
        const std::optional<ConversionMode> parsed = modeField.valueNamed(*text);
        if (!parsed) {
            environment.err << errorLine(QStringLiteral("unknown --mode ") + *text +
                                         QStringLiteral("; accepted: ") +
                                         modeField.valueNames().join(u' '))
                            << '\n';
            co_return CliExit::usage;
        }
        mode = *parsed;
    }
    // The output folder is passed along so that earlier outputs lying inside a scanned folder are
    // not counted as sources.
    const IntakeScanResult result =
        FileIntakeService::scan(absolutePaths(arguments.operands), mode, outputFolder(arguments));
    QTextStream &out = environment.out;
    // Prints a heading with the count, then one indented line per file: two files give "accepted:
    // 2" and two paths below it. Paths are outside text, so they are printed through
    // printedOutsideText().
    const auto section = [&out](const char *title, const QList<MediaFile> &files) {
        out << title << ": " << files.size() << '\n';
        for (const MediaFile &file : files)
            out << "  " << printedOutsideText(file.relativePath) << '\n';
    };
    section("accepted", result.acceptedFiles);
    section("skipped video", result.skippedVideoFiles);
    section("skipped audio", result.skippedAudioFiles);
    out << "unsupported: " << result.unsupportedCount << '\n';
    out << "output folders left out: " << result.skippedDestinationFolders.size() << '\n';
    for (const QString &folder : result.skippedDestinationFolders)
        out << "  " << printedOutsideText(folder) << '\n';
    co_return CliExit::ok;
}

QCoro::Task<int> runPlan(CliArguments arguments, CliEnvironment environment)
{
    BatchSetup setup(arguments, environment, /*probes=*/false);
    // Standard output carries the job lines alone, so that it can be fed to run-job.
    Reporter notices(environment.err, /*json=*/false, /*terminal=*/false);
    QCoro::Task<std::optional<int>> preparing = setup.prepare(notices);
    if (const std::optional<int> status = co_await preparing)
        co_return *status;
    // Read after prepare(), because intake may have switched the mode to suit the files. Each line
    // carries the same settings.
    const ConversionSettings settings = setup.state().userSettings().settings();
    for (const ConversionJob &job : setup.jobs())
        environment.out << PlannedJob{job.file.url, job.outputURL, settings}.toJsonLine() << '\n';
    environment.out.flush();
    co_return setup.anyRejected() ? CliExit::failed : CliExit::ok;
}

QCoro::Task<int> runConvert(CliArguments arguments, CliEnvironment environment)
{
    BatchSetup setup(arguments, environment, /*probes=*/true);
    Reporter report(environment.out, arguments.has(QStringLiteral("--json")), environment.terminal);
    QCoro::Task<std::optional<int>> preparing = setup.prepare(report);
    if (const std::optional<int> status = co_await preparing)
        co_return *status;
    AppState &state = setup.state();

    // Returns before anything is connected to the engine or started. By this point the files have
    // been probed, so the commands shown rest on real metadata.
    if (arguments.has(QStringLiteral("--dry-run"))) {
        const ConversionSettings chosen = state.userSettings().settings();
        const QString &ffmpeg = state.ffmpeg().installation()->ffmpegPath;
        for (const ConversionJob &job : setup.jobs()) {
            // The figures of the measuring pass are named where the conversion takes them.
            const QStringList measuring =
                loudnessMeasuringCommandLine(chosen, job.file.url, job.file.metadata);
            // Stands in for figures that a measuring pass would give, one entry per measured
            // stream: two such streams need two entries.
            const LoudnessMeasurements toBeMeasured(
                chosen.loudnessMeasuredStreams(job.file.metadata).size(),
                LoudnessMeasurement::toBeMeasured());
            // The command names the temporary path, not the final output, because that is the file
            // ffmpeg is given to write.
            const QStringList command =
                ffmpegCommandLine(chosen, job.file.url, job.file.metadata,
                                  state.ffmpeg().installation()->capabilities,
                                  temporaryOutputPath(job.outputURL), toBeMeasured);
            if (report.json()) {
                QJsonObject event{
                    {QStringLiteral("event"), QStringLiteral("plan")},
                    {QStringLiteral("input"), job.file.url},
                    {QStringLiteral("output"), job.outputURL},
                    {QStringLiteral("arguments"), QJsonArray::fromStringList(command)}};
                // Empty when the settings and the file need no measuring pass; the key is then
                // left out of the event.
                if (!measuring.isEmpty())
                    event.insert(QStringLiteral("measuringArguments"),
                                 QJsonArray::fromStringList(measuring));
                report.event(event);
            } else {
                report.line(job.file.url + QStringLiteral(" -> ") + job.outputURL);
                if (!measuring.isEmpty())
                    report.line(QStringLiteral("  ") + ffmpeg + QLatin1Char(' ') +
                                measuring.join(u' '));
                // For reading: the arguments are joined with spaces, while the JSON event keeps
                // them apart as an array.
                report.line(QStringLiteral("  ") + ffmpeg + QLatin1Char(' ') + command.join(u' '));
            }
        }
        co_return setup.anyRejected() ? CliExit::failed : CliExit::ok;
    }

    const ConversionEngine &engine = state.batch().engine();
    // The reporting is connected before convertQueue() starts the batch, so that the first changes
    // are reported as well.
    reportJobs(engine, report, &state);
    // With --json the count is left to the summary, which takes it from the totals below.
    if (!report.json())
        QObject::connect(&state.batch(), &BatchLauncher::batchStarted, &state, [&] {
            reportAlreadyConverted(environment.err, state.batch().alreadyConverted());
        });
    QObject::connect(&engine, &ConversionEngine::figuresChanged, &state, [&] {
        report.bar(engine.overallProgress(), engine.estimatedSecondsRemaining(),
                   engine.currentFileName());
    });

    // Preparing leaves nothing that keeps a batch from starting.
    QCoro::Task<bool> converting = convertQueue(state);
    if (!co_await converting)
        co_return CliExit::failed;
    // The bar has to go before the summary is printed, or the two would share a line on a
    // terminal.
    report.clearBar();

    BatchTotals totals;
    totals.add(engine);
    totals.alreadyConverted = state.batch().alreadyConverted();
    reportSummary(report, totals);
    // Comes before the verdict on the files: a stopped batch has unfinished jobs and would
    // otherwise end with 1.
    if (environment.interrupted())
        co_return CliExit::interrupted;
    // Counting failures is not enough, since a job can end neither completed nor failed: with 4 of
    // 5 completed and no failure, the status is still 1.
    co_return totals.failures.isEmpty() && totals.completed == totals.total && !setup.anyRejected()
        ? CliExit::ok
        : CliExit::failed;
}

QCoro::Task<int> runWatch(CliArguments arguments, CliEnvironment environment)
{
    QString error;
    // An absent value comes with a text in `error`, so the check below the loop ends the command
    // before `settle` is dereferenced. If a folder is wrong too, its message replaces this one.
    const std::optional<std::chrono::milliseconds> settle = settleTime(arguments, error);
    QStringList folders;
    for (const QString &operand : std::as_const(arguments.operands)) {
        if (!QFileInfo(operand).isDir())
            error = QStringLiteral("not a folder: ") + operand;
        // Links are resolved so that two ways of writing one folder become equal and
        // removeDuplicates() can merge them: "watch in ./in" watches one folder. The path is empty
        // for a folder that does not exist, but then `error` is already set.
        folders.append(QFileInfo(operand).canonicalFilePath());
    }
    if (!error.isEmpty()) {
        environment.err << errorLine(error) << '\n';
        co_return CliExit::usage;
    }
    folders.removeDuplicates();
    BatchSetup setup(arguments, environment, /*probes=*/true);
    // Only configure(), not prepare(): the operands are folders to search again and again, not
    // paths to take in once.
    QCoro::Task<std::optional<int>> configuring = setup.configure();
    if (const std::optional<int> status = co_await configuring)
        co_return *status;
    AppState &state = setup.state();
    const bool modeGiven = arguments.value(QStringLiteral("--mode")).has_value();

    // Two kinds of trouble are kept apart: `error` explains why there is no state and ends the
    // command with 1, while `damage` is printed and the watch goes on.
    QString damage;
    std::optional<WatchState> held = WatchState::open(folders, damage, error);
    if (!held) {
        environment.err << errorLine(error) << '\n';
        co_return CliExit::failed;
    }
    WatchState &handled = *held;
    if (!damage.isEmpty())
        environment.err << errorLine(damage) << '\n';
    // Without --mode the watch gets no mode to go by, and takenInMode() picks one for each round.
    FolderWatch watch(
        {folders, outputFolder(arguments),
         modeGiven ? std::optional(state.userSettings().settings().mode) : std::nullopt},
        *settle);
    // Flushed at once, since a watch may run for days and a buffered message would be seen late or
    // not at all.
    QObject::connect(&watch, &FolderWatch::problem, &watch, [&environment](const QString &text) {
        environment.err << errorLine(text) << '\n';
        environment.err.flush();
    });

    Reporter report(environment.out, arguments.has(QStringLiteral("--json")), /*terminal=*/false);
    const ConversionEngine &engine = state.batch().engine();
    reportJobs(engine, report, &watch, /*progress=*/false);
    // Each source as it was when it came to rest, until its job has ended.
    QHash<QString, FileStamp> stamps;
    // Remembers whether the last save failed, so that a full disk, for example, gives one message
    // and not one per job. A save that works resets it, and a later failure is then reported
    // again.
    bool saveFailing = false;
    // Runs while convertRested() is being awaited and writes down each job that has ended, done or
    // failed, so that neither this watch nor the next one takes the file again.
    QObject::connect(&engine, &ConversionEngine::jobChanged, &watch, [&](qsizetype index) {
        if (index < 0 || index >= engine.jobs().size())
            return;
        const ConversionJob &job = engine.jobs()[index];
        using Kind = ConversionJob::Status::Kind;
        const bool done = job.status.kind == Kind::done;
        // A job that the stop cut short is the next start's.
        if (!done && (job.status.kind != Kind::failed || environment.interrupted()))
            return;
        // A stamp is removed once its job is recorded, so a further change signalled for the same
        // job finds none and is ignored.
        const auto stamp = stamps.constFind(job.file.url);
        if (stamp == stamps.cend())
            return;
        // Records the source as it was at rest, not as it is now. If it was written to during the
        // conversion, its present size or time differs from the record and it is taken again.
        handled.record(job.file.url, *stamp);
        stamps.erase(stamp);
        // A finished output may lie in a watched folder, where it would look like a new source.
        // Recording it keeps the watch from converting its own work; a failed job has no output to
        // record.
        if (const std::optional<FileStamp> output =
                done ? FileStamp::of(job.outputURL) : std::nullopt)
            handled.record(job.outputURL, *output);
        QString problem;
        // Saved after each job, not at the end of the batch, so that a sudden end loses at most
        // the jobs still under way.
        const bool saved = handled.save(problem);
        if (!saved && !saveFailing)
            environment.err << errorLine(problem) << '\n';
        saveFailing = !saved;
    });

    QTimer tick;
    tick.setSingleShot(true);
    tick.setTimerType(Qt::PreciseTimer);
    // Makes the timer fire at once, which ends the wait at the bottom of the loop; without this a
    // stop would take effect only after the settle time, up to a day later.
    if (environment.interrupt)
        QObject::connect(environment.interrupt, &CancelToken::stopped, &tick,
                         [&tick] { tick.start(0); });
    // Lets a search already under way notice the stop; the loop's own check comes only between the
    // steps. Without an interrupt token a default one is passed.
    const ReadBudget::Stop stop =
        environment.interrupt ? environment.interrupt->flag() : ReadBudget::Stop();
    bool announced = false;
    while (!environment.interrupted()) {
        QCoro::Task<QList<FolderWatch::Found>> rescanning = watch.rescan(handled, stop);
        const QList<FolderWatch::Found> rested = co_await rescanning;
        // Once every folder is watched.
        if (!announced) {
            // Announced after the first search and before its files are converted, so that whoever
            // waits for this line knows that files arriving from now on are seen.
            announced = true;
            if (report.json())
                report.event({{QStringLiteral("event"), QStringLiteral("watch")},
                              {QStringLiteral("folders"), QJsonArray::fromStringList(folders)},
                              {QStringLiteral("stateFile"), handled.path()}});
            else
                report.line(QStringLiteral("watching %1 (state in %2)")
                                .arg(folders.join(QStringLiteral(", ")), handled.path()));
        }
        bool converted = false;
        if (!rested.isEmpty() && !environment.interrupted()) {
            // Files the mode left out in the round before still have entries here; they come back
            // with fresh stamps when they are found again.
            stamps.clear();
            for (const FolderWatch::Found &found : rested)
                stamps.insert(found.file.url, found.stamp);
            QCoro::Task<bool> converting = convertRested(state, rested, modeGiven, environment);
            converted = co_await converting;
        }
        // After a batch the folders are searched again at once, as files may have come to rest
        // meanwhile. If nothing was converted, the watch waits the settle time first: 2500 ms for
        // "--settle 2.5". That pause also keeps files no batch could start with from turning the
        // loop without rest.
        if (!converted && !environment.interrupted()) {
            tick.start(*settle);
            auto ticked = qCoro(&tick, &QTimer::timeout);
            co_await ticked;
        }
    }
    // The loop ends only through an interrupt, so this is how a watch that got under way finishes.
    co_return CliExit::interrupted;
}

} // namespace pelko
