#include "CliSpread.h"

#include "CliReporter.h"
#include "CliSettings.h"
#include "DescriptorReader.h"
#include "PlannedJob.h"
#include "engine/ConversionEngine.h"
#include "toolchain/MediaProbeService.h"

#include <QFile>
#include <QJsonDocument>
#include <QMap>

#include <algorithm>

namespace pelko {

namespace {

// The lines of the file, or of standard input for an empty path; absent when it cannot be
// read (said on standard error) or the command is interrupted.
QCoro::Task<std::optional<QList<QByteArray>>> linesOf(QString path, CliEnvironment environment)
{
    QFile file(path);
    const bool opened = path.isEmpty() || file.open(QIODevice::ReadOnly);
    std::optional<QByteArray> text;
    if (opened) {
        QCoro::Task<std::optional<QByteArray>> reading = readToEnd(
            path.isEmpty() ? environment.standardInput : file.handle(), environment.interrupt);
        text = co_await reading;
    }
    if (!text) {
        if (!environment.interrupted())
            environment.err << errorLine(QStringLiteral("cannot read ") +
                                         (path.isEmpty() ? QStringLiteral("standard input") : path))
                            << '\n';
        co_return std::nullopt;
    }
    co_return text->split('\n');
}

int unreadStatus(const CliEnvironment &environment)
{
    return environment.interrupted() ? CliExit::interrupted : CliExit::failed;
}

// The outcome of one input in a set of events.
struct Outcome {
    bool done = false;
    qint64 inputSize = 0;
    qint64 outputSize = 0;
    QString reason;
};

// The outcome of every input that events report, by input. An input converted once
// counts as converted, however often it failed before or after (a job run again).
class EventTally {
public:
    // False when the line is no JSON object.
    bool add(const QByteArray &line)
    {
        const QJsonDocument document = QJsonDocument::fromJson(line);
        if (!document.isObject())
            return false;
        const QJsonObject event = document.object();
        const QString kind = event.value(QStringLiteral("event")).toString();
        const QString input = event.value(QStringLiteral("input")).toString();
        if (input.isEmpty())
            return true;
        if (kind == QLatin1String("done")) {
            m_outcomes.insert(input, {true,
                                      event.value(QStringLiteral("inputSize")).toInteger(),
                                      event.value(QStringLiteral("outputSize")).toInteger(),
                                      {}});
        } else if (kind == QLatin1String("failed") && !m_outcomes.value(input).done) {
            Outcome &outcome = m_outcomes[input];
            outcome.reason = event.value(QStringLiteral("reason")).toString();
        }
        return true;
    }

    [[nodiscard]] BatchTotals totals() const
    {
        BatchTotals totals;
        for (auto it = m_outcomes.cbegin(); it != m_outcomes.cend(); ++it) {
            ++totals.total;
            if (it->done) {
                ++totals.completed;
                totals.inputBytes += it->inputSize;
                totals.outputBytes += it->outputSize;
            } else {
                totals.failures.append({it.key(), it.key(), it->reason});
            }
        }
        return totals;
    }

private:
    // Sorted by input: the summary of the same batch reads the same however it was run.
    QMap<QString, Outcome> m_outcomes;
};

} // namespace

QString runJobUsage()
{
    return QStringLiteral(
               "Usage: pelko-converter-cli run-job [--jobs N] [--ffmpeg PATH] [LINE...]\n"
               "\n"
               "Convert the job lines made by plan, each given as an operand or one a line on\n"
               "standard input. Each source is probed and converted here as convert would, into a\n"
               "hidden temporary file beside its planned output, then moved onto that name or,\n"
               "when something is there by then, the next free one. Prints JSON lines: progress,\n"
               "done or failed per job, and a summary.\n"
               "\n") +
           jobsHelp() +
           QStringLiteral(
               "  --ffmpeg PATH          Try this ffmpeg first, for this run only.\n"
               "\n"
               "Exit status: 0 every job converted, 1 a job failed or no job given, 2 a line that\n"
               "is no job line or another usage error, 3 no FFmpeg, 130 interrupted.\n");
}

const QString summaryUsage = QStringLiteral(
    "Usage: pelko-converter-cli summary [--json] [FILE...]\n"
    "\n"
    "Sum up the JSON lines of convert --json and run-job runs, read from the files or from\n"
    "standard input: how many files converted, their sizes and the saving, and every\n"
    "failure with its reason. A file converted in any run counts as converted.\n"
    "\n"
    "  --json                 Print one JSON summary event instead of text.\n"
    "\n"
    "Exit status: 0 every file converted, 1 a file failed or no outcome found, 2 usage\n"
    "error, 130 interrupted.\n");

QCoro::Task<int> runRunJob(CliArguments arguments, CliEnvironment environment)
{
    ConversionSettings machine;
    QString error;
    if (!applyJobsOption(arguments, machine, error)) {
        environment.err << errorLine(error) << '\n';
        co_return CliExit::usage;
    }
    QList<QByteArray> lines;
    for (const QString &operand : std::as_const(arguments.operands))
        lines.append(operand.toUtf8());
    if (arguments.operands.isEmpty()) {
        QCoro::Task<std::optional<QList<QByteArray>>> reading = linesOf({}, environment);
        std::optional<QList<QByteArray>> read = co_await reading;
        if (!read)
            co_return unreadStatus(environment);
        lines = std::move(*read);
    }
    QList<PlannedJob> planned;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (lines[i].trimmed().isEmpty())
            continue;
        const std::optional<PlannedJob> job = PlannedJob::fromJsonLine(lines[i], error);
        if (!job) {
            environment.err << errorLine(QStringLiteral("job line %1: %2").arg(i + 1).arg(error))
                            << '\n';
            co_return CliExit::usage;
        }
        planned.append(*job);
    }
    if (planned.isEmpty()) {
        environment.err << "pelko-converter-cli: nothing to convert\n";
        co_return CliExit::failed;
    }

    // GPU trial encodes only where a job may use the GPU.
    if (std::none_of(planned.cbegin(), planned.cend(), [](const PlannedJob &job) {
            return job.settings.mode == ConversionMode::videoToVideo &&
                   job.settings.useHardwareAcceleration;
        }))
        environment.searchPaths.gpuTrials.reset();
    QCoro::Task<std::variant<FFmpegInstallation, int>> locating =
        requireInstallation(arguments, environment);
    const std::variant<FFmpegInstallation, int> located = co_await locating;
    if (const int *status = std::get_if<int>(&located))
        co_return *status;
    const FFmpegInstallation &installation = std::get<FFmpegInstallation>(located);

    // Each source is probed here: the facts of the file as this machine reads it.
    QList<ConversionJob> jobs;
    QList<MediaFile> files;
    for (const PlannedJob &job : std::as_const(planned)) {
        ConversionJob conversion;
        conversion.file = mediaFileFor(job.input);
        conversion.outputURL = job.output;
        jobs.append(conversion);
        files.append(conversion.file);
    }
    QHash<QUuid, MediaMetadata> facts;
    MediaProbeService service(environment.mediaFramework);
    cancelOnInterrupt(environment, service);
    QCoro::Task<> probing = service.probeFiles(
        files, installation.ffprobePath,
        [&facts](const QUuid &id, const MediaMetadata &metadata) { facts.insert(id, metadata); });
    co_await probing;
    if (environment.interrupted())
        co_return CliExit::interrupted;
    for (ConversionJob &job : jobs) {
        if (facts.contains(job.file.id))
            job.file.metadata = facts.value(job.file.id);
    }

    // Unlike convert, leaves the hidden files of other runs alone: on a shared folder a live
    // one of another node can look unlocked, since not every network file system carries
    // file locks between machines.
    ConversionEngine engine;
    if (environment.interrupt)
        QObject::connect(environment.interrupt, &CliInterrupt::interrupted, &engine,
                         &ConversionEngine::cancel);
    Reporter report(environment.out, /*json=*/true, /*terminal=*/false);
    reportJobs(engine, report, &engine);
    BatchTotals totals;
    // One batch per run of lines with the same settings, as many at once as --jobs says.
    for (qsizetype first = 0; first < jobs.size() && !environment.interrupted();) {
        ConversionSettings settings = planned[first].settings;
        qsizetype end = first + 1;
        while (end < jobs.size() && planned[end].settings == settings)
            ++end;
        settings.maxConcurrentJobs = machine.maxConcurrentJobs;
        QCoro::Task<> running =
            engine.executeJobs(jobs.mid(first, end - first), settings, installation);
        co_await running;
        totals.add(engine);
        first = end;
    }
    reportSummary(report, totals);
    if (environment.interrupted())
        co_return CliExit::interrupted;
    co_return totals.failures.isEmpty() && totals.completed == jobs.size() ? CliExit::ok
                                                                           : CliExit::failed;
}

QCoro::Task<int> runSummary(CliArguments arguments, CliEnvironment environment)
{
    QList<QByteArray> lines;
    const QStringList files =
        arguments.operands.isEmpty() ? QStringList{QString()} : arguments.operands;
    for (const QString &file : files) {
        QCoro::Task<std::optional<QList<QByteArray>>> reading = linesOf(file, environment);
        std::optional<QList<QByteArray>> read = co_await reading;
        if (!read)
            co_return unreadStatus(environment);
        lines.append(*read);
    }
    EventTally tally;
    qsizetype unreadable = 0;
    for (const QByteArray &line : std::as_const(lines)) {
        if (!line.trimmed().isEmpty() && !tally.add(line))
            ++unreadable;
    }
    if (unreadable > 0)
        environment.err << errorLine(QStringLiteral("left out %1 lines that are not JSON events")
                                         .arg(unreadable))
                        << '\n';
    const BatchTotals totals = tally.totals();
    Reporter report(environment.out, arguments.has(QStringLiteral("--json")), false);
    reportSummary(report, totals);
    co_return totals.total > 0 && totals.failures.isEmpty() ? CliExit::ok : CliExit::failed;
}

} // namespace pelko
