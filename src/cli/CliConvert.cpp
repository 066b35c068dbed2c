#include "CliConvert.h"

#include "engine/OutputNaming.h"
#include "model/FFmpegCommandLine.h"
#include "platform/PreferenceStore.h"
#include "state/AppState.h"
#include "state/FileIntakeService.h"
#include "state/UserSettings.h"
#include "toolchain/MediaProbeService.h"

#include <QCoroSignal>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QStandardPaths>

#include <algorithm>
#include <cmath>
#include <functional>

namespace pelko {

namespace {

// Case names always work; integer-coded options also take their number.
template <CatalogEnum E> std::optional<E> parseCase(const QString &text)
{
    for (E value : allCases<E>()) {
        if (text == caseName(value))
            return value;
    }
    if constexpr (IntegerRawEnum<E>) {
        bool ok = false;
        const qint64 number = text.toLongLong(&ok);
        if (ok)
            return fromRawValue<E>(number);
    }
    return std::nullopt;
}

template <typename E> QStringList caseNames(const QList<E> &values)
{
    QStringList names;
    for (E value : values)
        names.append(caseName(value));
    return names;
}

template <CatalogEnum E> QStringList allCaseNames()
{
    const auto cases = allCases<E>();
    return caseNames(QList<E>(cases.begin(), cases.end()));
}

struct SettingOption {
    const char *name;
    QStringList accepted;
    // Sets the field; false when the text names no case.
    std::function<bool(ConversionSettings &, const QString &)> apply;
};

template <CatalogEnum E> SettingOption enumOption(const char *name, E ConversionSettings::*field)
{
    return {name, allCaseNames<E>(), [field](ConversionSettings &settings, const QString &text) {
                const std::optional<E> value = parseCase<E>(text);
                if (value)
                    settings.*field = *value;
                return value.has_value();
            }};
}

const QList<SettingOption> &settingOptions()
{
    static const QList<SettingOption> options = {
        enumOption("--mode", &ConversionSettings::mode),
        enumOption("--video-format", &ConversionSettings::videoFormat),
        enumOption("--video-quality", &ConversionSettings::videoQuality),
        enumOption("--resolution", &ConversionSettings::videoResolution),
        enumOption("--frame-rate", &ConversionSettings::videoFrameRate),
        enumOption("--video-audio", &ConversionSettings::videoAudioHandling),
        enumOption("--prores-profile", &ConversionSettings::proresProfile),
        enumOption("--audio-codec", &ConversionSettings::audioCodec),
        enumOption("--audio-quality", &ConversionSettings::audioQuality),
        enumOption("--audio-compression", &ConversionSettings::audioCompression),
        enumOption("--sample-rate", &ConversionSettings::audioSampleRate),
        enumOption("--channels", &ConversionSettings::audioChannels),
        {"--jobs",
         {QStringLiteral("0 (automatic)"), QStringLiteral("a positive count")},
         [](ConversionSettings &settings, const QString &text) {
             bool ok = false;
             const qint64 jobs = text.toLongLong(&ok);
             if (ok && jobs >= 0)
                 settings.maxConcurrentJobs = jobs;
             return ok && jobs >= 0;
         }},
    };
    return options;
}

// Why the installation cannot produce `chosen`, if it cannot.
template <CatalogEnum E>
std::optional<QString> unavailableChoice(E chosen, const QList<E> &available)
{
    if (available.contains(chosen))
        return std::nullopt;
    return QStringLiteral("this FFmpeg cannot encode %1; available: %2")
        .arg(caseName(chosen), caseNames(available).join(u' '));
}

QString usageError(const QString &message)
{
    return QStringLiteral("pelko-converter-cli: ") + message;
}

// Writes events as JSON lines, or as text for people.
class Reporter {
public:
    Reporter(QTextStream &out, bool json, bool terminal)
        : m_out(out)
        , m_json(json)
        , m_terminal(terminal && !json)
    {
    }

    void event(const QJsonObject &object)
    {
        m_out << QJsonDocument(object).toJson(QJsonDocument::Compact) << '\n';
        m_out.flush();
    }

    void line(const QString &text)
    {
        clearBar();
        m_out << text << '\n';
        m_out.flush();
    }

    void notice(const QString &text)
    {
        if (m_json)
            event({{QStringLiteral("event"), QStringLiteral("notice")},
                   {QStringLiteral("text"), text}});
        else
            line(text);
    }

    void bar(double progress, const std::optional<QString> &remaining,
             const std::optional<QString> &current)
    {
        if (!m_terminal)
            return;
        constexpr int width = 30;
        const double bounded = std::isnan(progress) ? 0.0 : std::clamp(progress, 0.0, 1.0);
        const int filled = static_cast<int>(bounded * width);
        QString text = QStringLiteral("\r[") + QString(filled, u'#') +
                       QString(width - filled, u' ') + QStringLiteral("] ") +
                       QStringLiteral("%1%").arg(static_cast<int>(bounded * 100), 3);
        if (remaining)
            text += QStringLiteral("  ") + *remaining;
        if (current)
            text += QStringLiteral("  ") + *current;
        m_out << text << "\x1b[K";
        m_out.flush();
        m_barShown = true;
    }

    void clearBar()
    {
        if (!m_barShown)
            return;
        m_out << "\r\x1b[K";
        m_barShown = false;
    }

    [[nodiscard]] bool json() const { return m_json; }

private:
    QTextStream &m_out;
    bool m_json;
    bool m_terminal;
    bool m_barShown = false;
};

QString percentSaved(qint64 input, qint64 output)
{
    if (input <= 0)
        return {};
    const double saved = 100.0 * static_cast<double>(input - output) / static_cast<double>(input);
    // As a whole number of percent, though a tiny input can make the output vastly larger.
    const auto percent = static_cast<qint64>(std::round(std::min(std::abs(saved), 1e15)));
    return saved >= 0 ? QStringLiteral(" (%1% smaller)").arg(percent)
                      : QStringLiteral(" (%1% larger)").arg(percent);
}

QStringList absolutePaths(const QStringList &operands)
{
    QStringList paths;
    for (const QString &operand : operands)
        paths.append(QFileInfo(operand).absoluteFilePath());
    return paths;
}

} // namespace

const QStringList convertFlags = {QStringLiteral("--json"),        QStringLiteral("--dry-run"),
                                  QStringLiteral("--no-metadata"), QStringLiteral("--hardware"),
                                  QStringLiteral("--no-hardware"), QStringLiteral("--overwrite")};

const QStringList convertValues = [] {
    QStringList names = {QStringLiteral("--output"), QStringLiteral("--ffmpeg")};
    for (const SettingOption &option : settingOptions())
        names.append(QLatin1String(option.name));
    return names;
}();

const QString convertUsage = QStringLiteral(
    "Usage: pelko-converter-cli convert [OPTIONS] PATH...\n"
    "\n"
    "Convert files and folders as the window would: folders are searched recursively,\n"
    "outputs go beside their sources (or into --output) and never replace a source.\n"
    "\n"
    "  --mode M               videoToVideo, videoToAudio or audioToAudio (kept as given;\n"
    "                         without it the mode follows the files dropped)\n"
    "  --video-format F       mp4H264 mp4HEVC movProRes mkvH264 mkvHEVC webmVP9 mp4AV1 gif\n"
    "                         remuxMP4\n"
    "  --video-quality Q      best high balanced compact\n"
    "  --resolution R         keepOriginal uhd2160 fhd1080 hd720 sd480\n"
    "  --frame-rate R         keepOriginal fps60 fps30 fps24 fps15\n"
    "  --video-audio A        aacStereo copyOriginal mute\n"
    "  --prores-profile P     proxy lt standard hq\n"
    "  --audio-codec C        mp3 aac alac flac wav opus aiff wavpack vorbis wma\n"
    "  --audio-quality Q      best good small\n"
    "  --audio-compression C  balanced fast smallest\n"
    "  --sample-rate R        keepOriginal hz48000 hz44100\n"
    "  --channels C           keepOriginal stereo mono\n"
    "  --no-metadata          Drop the sources' metadata.\n"
    "  --hardware, --no-hardware\n"
    "                         Allow hardware encoders (default: the saved preference).\n"
    "  --jobs N               Files converted at once; 0 chooses automatically.\n"
    "  --output DIR           Put the outputs into DIR, mirroring dropped folders.\n"
    "  --overwrite            Replace existing files that are not sources.\n"
    "  --ffmpeg PATH          Try this ffmpeg first, for this run only.\n"
    "  --dry-run              Show each job's output and ffmpeg command; write nothing.\n"
    "  --json                 Print JSON lines instead of text.\n"
    "\n"
    "Exit status: 0 every file converted, 1 a file failed or nothing to convert,\n"
    "2 usage error, 3 no FFmpeg, 130 interrupted.\n");

const QString scanUsage =
    QStringLiteral("Usage: pelko-converter-cli scan [--mode M] PATH...\n\n"
                   "Show what intake takes from files and folders, without probing.\n\n"
                   "  --mode M   videoToVideo (default), videoToAudio or audioToAudio\n");

QCoro::Task<int> runScan(CliArguments arguments, CliEnvironment environment)
{
    ConversionMode mode = ConversionMode::videoToVideo;
    if (const std::optional<QString> text = arguments.value(QStringLiteral("--mode"))) {
        const std::optional<ConversionMode> parsed = parseCase<ConversionMode>(*text);
        if (!parsed) {
            environment.err << usageError(QStringLiteral("unknown --mode ") + *text +
                                          QStringLiteral("; accepted: ") +
                                          allCaseNames<ConversionMode>().join(u' '))
                            << '\n';
            co_return CliExit::usage;
        }
        mode = *parsed;
    }
    const IntakeScanResult result =
        FileIntakeService::scan(absolutePaths(arguments.operands), mode);
    QTextStream &out = environment.out;
    const auto section = [&out](const char *title, const QList<MediaFile> &files) {
        out << title << ": " << files.size() << '\n';
        for (const MediaFile &file : files)
            out << "  " << file.relativePath << '\n';
    };
    section("accepted", result.acceptedFiles);
    section("skipped video", result.skippedVideoFiles);
    section("skipped audio", result.skippedAudioFiles);
    out << "unsupported: " << result.unsupportedCount << '\n';
    co_return CliExit::ok;
}

// Whether the conversion may encode on a GPU: not with --no-hardware or the stored
// preference off (unless --hardware), nor in a mode named by --mode that makes no video.
// Without --mode the files decide, so a video mode stays possible.
bool mayUseHardware(const CliArguments &arguments, const PreferenceStore &preferences)
{
    if (arguments.has(QStringLiteral("--no-hardware")))
        return false;
    if (!arguments.has(QStringLiteral("--hardware"))) {
        const std::optional<QVariant> stored =
            preferences.value(QLatin1String(UserSettings::hardwareKey));
        if (stored && !stored->toBool())
            return false;
    }
    const std::optional<QString> mode = arguments.value(QStringLiteral("--mode"));
    const std::optional<ConversionMode> named =
        mode ? parseCase<ConversionMode>(*mode) : std::nullopt;
    return !named || *named == ConversionMode::videoToVideo;
}

QCoro::Task<int> runConvert(CliArguments arguments, CliEnvironment environment)
{
    // A conversion that cannot use the GPU starts no GPU trial encode.
    if (!mayUseHardware(arguments, environment.preferences))
        environment.searchPaths.gpuTrials.reset();
    // Every write lands in the overlay: the user's preferences stay as they are.
    OverlayPreferenceStore preferences(environment.preferences);
    if (const std::optional<QString> ffmpeg = arguments.value(QStringLiteral("--ffmpeg")))
        preferences.setValue(QLatin1String(FFmpegLocator::customPathKey), *ffmpeg);
    MediaProbeService probeService(environment.mediaFramework);
    AppState state(
        AppStateServices{
            .preferences = &preferences,
            .probeService = &probeService,
            .searchPaths = environment.searchPaths,
            .panels = nullptr,
            .fileViewer = nullptr,
            .appearance = nullptr,
            .downloadsFolder = std::nullopt,
            .makeThumbnails = false,
        },
        /*skipInitialProbe=*/true);
    // Connected before the first step: an interrupt stops whichever step is under way and
    // is latched for those after it, so no job starts once it came.
    QPointer<AppState> guard(&state);
    if (environment.interrupt) {
        QObject::connect(environment.interrupt, &CliInterrupt::interrupted, &state, [guard] {
            if (!guard)
                return;
            guard->stopIntake();
            guard->cancelConversion();
        });
    }
    QCoro::Task<> refreshing = state.refreshFFmpegInstallation();
    co_await refreshing;
    if (environment.interrupted())
        co_return CliExit::interrupted;
    if (!state.installation()) {
        environment.err << installHint() << '\n';
        co_return CliExit::noFFmpeg;
    }

    ConversionSettings settings = state.settings();
    for (const SettingOption &option : settingOptions()) {
        const std::optional<QString> text = arguments.value(QLatin1String(option.name));
        if (text && !option.apply(settings, *text)) {
            environment.err << usageError(QStringLiteral("unknown %1 %2; accepted: %3")
                                              .arg(QLatin1String(option.name), *text,
                                                   option.accepted.join(u' ')))
                            << '\n';
            co_return CliExit::usage;
        }
    }
    if (arguments.has(QStringLiteral("--no-metadata")))
        settings.keepMetadata = false;
    if (arguments.has(QStringLiteral("--hardware")))
        settings.useHardwareAcceleration = true;
    if (arguments.has(QStringLiteral("--no-hardware")))
        settings.useHardwareAcceleration = false;
    std::optional<QString> unavailable =
        unavailableChoice(settings.videoFormat, state.availableVideoFormats());
    if (!unavailable)
        unavailable = unavailableChoice(settings.audioCodec, state.availableAudioCodecs());
    if (unavailable) {
        environment.err << usageError(*unavailable) << '\n';
        co_return CliExit::usage;
    }
    state.setSettings(settings);
    if (const std::optional<QString> output = arguments.value(QStringLiteral("--output"))) {
        state.setCustomDestinationURL(QFileInfo(*output).absoluteFilePath());
        state.setDestinationMode(DestinationMode::customFolder);
    } else {
        state.setDestinationMode(DestinationMode::sameAsSource);
    }
    state.setOverwriteExisting(arguments.has(QStringLiteral("--overwrite")));

    Reporter report(environment.out, arguments.has(QStringLiteral("--json")), environment.terminal);

    // Named here because intake only counts what it cannot take.
    bool anyRejected = false;
    for (const QString &operand : std::as_const(arguments.operands)) {
        const std::optional<QString> reason =
            FileIntakeService::rejectionReason(QFileInfo(operand).absoluteFilePath());
        if (!reason)
            continue;
        anyRejected = true;
        if (report.json())
            report.event({{QStringLiteral("event"), QStringLiteral("skipped")},
                          {QStringLiteral("input"), operand},
                          {QStringLiteral("reason"), *reason}});
        else
            report.line(QStringLiteral("skipped %1: %2").arg(operand, *reason));
    }
    QCoro::Task<> intake =
        state.addFiles(absolutePaths(arguments.operands),
                       /*allowModeSwitch=*/!arguments.value(QStringLiteral("--mode")));
    co_await intake;
    if (state.intakeNotice())
        report.notice(*state.intakeNotice());
    QCoro::Task<> probing = state.waitForProbing();
    co_await probing;
    if (environment.interrupted())
        co_return CliExit::interrupted;
    if (state.files().isEmpty()) {
        environment.err << "pelko-converter-cli: nothing to convert\n";
        co_return CliExit::failed;
    }

    const ConversionSettings chosen = state.settings();
    if (arguments.has(QStringLiteral("--dry-run"))) {
        const QList<ConversionJob> jobs =
            BatchLauncher::batchJobs(state.files(), chosen, state.destinationMode(),
                                     state.overwriteExisting(), state.customDestinationURL());
        for (const ConversionJob &job : jobs) {
            const QStringList command = ffmpegCommandLine(chosen, job.file.url, job.file.metadata,
                                                          state.installation()->capabilities,
                                                          temporaryOutputPath(job.outputURL));
            if (report.json()) {
                report.event({{QStringLiteral("event"), QStringLiteral("plan")},
                              {QStringLiteral("input"), job.file.url},
                              {QStringLiteral("output"), job.outputURL},
                              {QStringLiteral("arguments"), QJsonArray::fromStringList(command)}});
            } else {
                report.line(job.file.url + QStringLiteral(" -> ") + job.outputURL);
                report.line(QStringLiteral("  ") + state.installation()->ffmpegPath +
                            QLatin1Char(' ') + command.join(u' '));
            }
        }
        co_return anyRejected ? CliExit::failed : CliExit::ok;
    }

    const ConversionEngine &engine = state.engine();
    QSet<QUuid> reported;
    QObject::connect(&engine, &ConversionEngine::jobChanged, &state, [&](qsizetype index) {
        if (index < 0 || index >= engine.jobs().size())
            return;
        const ConversionJob &job = engine.jobs()[index];
        using Kind = ConversionJob::Status::Kind;
        if (job.status.kind == Kind::running && report.json()) {
            report.event({{QStringLiteral("event"), QStringLiteral("progress")},
                          {QStringLiteral("input"), job.file.url},
                          {QStringLiteral("progress"), job.progress},
                          {QStringLiteral("speed"),
                           job.speedLabel ? QJsonValue(*job.speedLabel) : QJsonValue()}});
        }
        if ((job.status.kind != Kind::done && job.status.kind != Kind::failed) ||
            reported.contains(job.id))
            return;
        reported.insert(job.id);
        if (job.status.kind == Kind::done) {
            const qint64 size = job.outputFileSize.value_or(0);
            if (report.json())
                report.event({{QStringLiteral("event"), QStringLiteral("done")},
                              {QStringLiteral("input"), job.file.url},
                              {QStringLiteral("output"), job.outputURL},
                              {QStringLiteral("outputSize"), static_cast<double>(size)}});
            else
                report.line(QStringLiteral("done    %1 -> %2 (%3)")
                                .arg(job.file.relativePath, job.outputURL,
                                     QueueStore::byteCountLabel(size)));
        } else if (report.json()) {
            report.event({{QStringLiteral("event"), QStringLiteral("failed")},
                          {QStringLiteral("input"), job.file.url},
                          {QStringLiteral("output"), job.outputURL},
                          {QStringLiteral("reason"), job.status.failureReason}});
        } else {
            report.line(QStringLiteral("failed  %1: %2")
                            .arg(job.file.relativePath, job.status.failureReason));
        }
    });
    QObject::connect(&engine, &ConversionEngine::figuresChanged, &state, [&] {
        report.bar(engine.overallProgress(), engine.estimatedTimeRemainingLabel(),
                   engine.currentFileName());
    });

    bool batchDone = false;
    QObject::connect(&state, &AppState::batchFinished, &state, [&batchDone] { batchDone = true; });
    state.startConversion();
    while (!batchDone) {
        auto finished = qCoro(&state, &AppState::batchFinished);
        co_await finished;
    }
    report.clearBar();

    const qsizetype total = engine.jobs().size();
    const qsizetype completed = engine.completedCount();
    const QList<ConversionJob> failed = engine.failedJobs();
    const qint64 inputBytes = engine.totalInputBytesCompleted();
    const qint64 outputBytes = engine.totalOutputBytesCompleted();
    if (report.json()) {
        report.event({{QStringLiteral("event"), QStringLiteral("summary")},
                      {QStringLiteral("total"), total},
                      {QStringLiteral("completed"), completed},
                      {QStringLiteral("failed"), failed.size()},
                      {QStringLiteral("inputBytes"), static_cast<double>(inputBytes)},
                      {QStringLiteral("outputBytes"), static_cast<double>(outputBytes)}});
    } else {
        report.line(QStringLiteral("Converted %1 of %2 files: %3 from %4%5")
                        .arg(completed)
                        .arg(total)
                        .arg(QueueStore::byteCountLabel(outputBytes),
                             QueueStore::byteCountLabel(inputBytes),
                             percentSaved(inputBytes, outputBytes)));
        if (!failed.isEmpty()) {
            report.line(QStringLiteral("Failed: %1").arg(failed.size()));
            for (const ConversionJob &job : failed)
                report.line(QStringLiteral("  %1: %2")
                                .arg(job.file.relativePath, job.status.failureReason));
        }
    }
    if (environment.interrupted())
        co_return CliExit::interrupted;
    co_return failed.isEmpty() && completed == total && !anyRejected ? CliExit::ok
                                                                     : CliExit::failed;
}

} // namespace pelko
