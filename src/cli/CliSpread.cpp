#include "CliSpread.h"

#include "CliReporter.h"
#include "CliSettings.h"
#include "LineReader.h"
#include "PlannedJob.h"
#include "engine/ConversionEngine.h"
#include "toolchain/MediaProbeService.h"

#include <QFile>
#include <QJsonDocument>
#include <QMap>

#include <algorithm>
#include <limits>
#include <tuple>

namespace pelko {

namespace {

// A job line names two paths of at most 4 KiB each; an event line a path or two and a reason.
constexpr qsizetype maxLineBytes = 64 * 1024;
// The events of a batch of some ten thousand files, with their progress lines.
constexpr qint64 maxInputBytes = qint64{256} * 1024 * 1024;

QString lineBound()
{
    return QStringLiteral("%1 KiB").arg(maxLineBytes / 1024);
}

QString inputBound()
{
    return QStringLiteral("%1 MiB").arg(maxInputBytes / 1024 / 1024);
}

QString longLine()
{
    return QStringLiteral("longer than ") + lineBound();
}

// Reads the lines of the file, or of standard input for an empty path, into `take`, which
// gives a reason to refuse a line. Absent once every line is taken; else the exit status,
// its reason said on standard error: a refused line or a bound passed is a usage error.
// `lineName` names a line in those messages ("job line"). The reader's bounds hold across
// every input of the command; it must outlive the task.
QCoro::Task<std::optional<int>>
readLines(LineReader &reader, QString path, QString lineName, CliEnvironment environment,
          std::function<std::optional<QString>(const QByteArray &)> take)
{
    const QString source = path.isEmpty() ? QStringLiteral("standard input") : path;
    QFile file(path);
    if (!path.isEmpty() && !file.open(QIODevice::ReadOnly)) {
        environment.err << errorLine(QStringLiteral("cannot read ") + source) << '\n';
        co_return CliExit::failed;
    }
    std::optional<QString> refusal;
    QCoro::Task<LineReader::Result> reading =
        reader.read(path.isEmpty() ? environment.standardInput : file.handle(),
                    [&refusal, &take](const QByteArray &line) {
                        refusal = take(line);
                        return !refusal;
                    });
    const LineReader::Result result = co_await reading;
    const QString where = QStringLiteral("%1 %2: ").arg(lineName).arg(result.line);
    switch (result.end) {
    case LineReader::End::complete:
        co_return std::nullopt;
    case LineReader::End::interrupted:
        co_return CliExit::interrupted;
    case LineReader::End::unreadable:
        environment.err << errorLine(QStringLiteral("cannot read ") + source) << '\n';
        co_return CliExit::failed;
    case LineReader::End::lineTooLong:
        environment.err << errorLine(where + longLine()) << '\n';
        break;
    case LineReader::End::tooLong:
        environment.err << errorLine(QStringLiteral("%1: more than %2 of lines in all")
                                         .arg(source, inputBound()))
                        << '\n';
        break;
    case LineReader::End::stopped:
        environment.err << errorLine(where + refusal.value_or(QString())) << '\n';
        break;
    }
    co_return CliExit::usage;
}

// A size as a done event gives it: a whole number of bytes that a file can have.
std::optional<qint64> fileSize(const QJsonValue &value)
{
    const qint64 size = value.toInteger(-1);
    return size >= 0 ? std::optional(size) : std::nullopt;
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
    // Why the line cannot be summed: a done event with a size no file has, or one that
    // takes a sum past what a count of bytes holds. Lines that are no JSON object are only
    // counted (a node's ssh or shell can write into the same output).
    std::optional<QString> add(const QByteArray &line)
    {
        const QJsonDocument document = QJsonDocument::fromJson(line);
        if (!document.isObject()) {
            ++m_notEvents;
            return std::nullopt;
        }
        const QJsonObject event = document.object();
        const QString kind = event.value(QStringLiteral("event")).toString();
        const QString input = event.value(QStringLiteral("input")).toString();
        if (input.isEmpty())
            return std::nullopt;
        if (kind == QLatin1String("done"))
            return addDone(input, event);
        if (kind == QLatin1String("failed") && !m_outcomes.value(input).done)
            m_outcomes[input].reason = event.value(QStringLiteral("reason")).toString();
        return std::nullopt;
    }

    [[nodiscard]] qsizetype notEvents() const { return m_notEvents; }

    [[nodiscard]] BatchTotals totals() const
    {
        BatchTotals totals;
        totals.inputBytes = m_inputBytes;
        totals.outputBytes = m_outputBytes;
        for (auto it = m_outcomes.cbegin(); it != m_outcomes.cend(); ++it) {
            ++totals.total;
            if (it->done)
                ++totals.completed;
            else
                totals.failures.append({it.key(), it.key(), it->reason});
        }
        return totals;
    }

private:
    std::optional<QString> addDone(const QString &input, const QJsonObject &event)
    {
        const std::optional<qint64> inputSize = fileSize(event.value(QStringLiteral("inputSize")));
        const std::optional<qint64> outputSize =
            fileSize(event.value(QStringLiteral("outputSize")));
        for (const auto &[key, size] :
             {std::pair{"inputSize", inputSize}, std::pair{"outputSize", outputSize}}) {
            if (!size)
                return QStringLiteral("%1 is not a file size: a whole number of bytes from 0 to %2")
                    .arg(QLatin1String(key))
                    .arg(std::numeric_limits<qint64>::max());
        }
        // The sums hold each input once: a later done event takes the place of the one before.
        const Outcome before = m_outcomes.value(input);
        qint64 inputBytes = m_inputBytes - before.inputSize;
        qint64 outputBytes = m_outputBytes - before.outputSize;
        for (const auto &[key, sum, size] : {std::tuple{"inputSize", &inputBytes, *inputSize},
                                             std::tuple{"outputSize", &outputBytes, *outputSize}}) {
            if (__builtin_add_overflow(*sum, size, sum))
                return QStringLiteral("the %1 values add up to more than %2 bytes")
                    .arg(QLatin1String(key))
                    .arg(std::numeric_limits<qint64>::max());
        }
        m_inputBytes = inputBytes;
        m_outputBytes = outputBytes;
        m_outcomes.insert(input, {true, *inputSize, *outputSize, {}});
        return std::nullopt;
    }

    // Sorted by input: the summary of the same batch reads the same however it was run.
    QMap<QString, Outcome> m_outcomes;
    qint64 m_inputBytes = 0;
    qint64 m_outputBytes = 0;
    qsizetype m_notEvents = 0;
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
               "when something is there by then, the next free one; a source that is no regular\n"
               "file fails its job unopened. Prints JSON lines: progress, done or failed per job,\n"
               "and a summary. A line may be %1 long, standard input %2.\n"
               "\n")
               .arg(lineBound(), inputBound()) +
           jobsHelp() +
           QStringLiteral(
               "  --ffmpeg PATH          Try this ffmpeg first, for this run only.\n"
               "\n"
               "Exit status: 0 every job converted, 1 a job failed or no job given, 2 a line that\n"
               "is no job line, a line or input beyond its bound or another usage error, 3 no\n"
               "FFmpeg, 130 interrupted.\n");
}

const QString summaryUsage =
    QStringLiteral(
        "Usage: pelko-converter-cli summary [--json] [FILE...]\n"
        "\n"
        "Sum up the JSON lines of convert --json and run-job runs, read from the files or from\n"
        "standard input: how many files converted, their sizes and the saving, and every\n"
        "failure with its reason. A file converted in any run counts as converted. Lines that\n"
        "are no JSON are left out. A line may be %1 long, all input together %2.\n"
        "\n"
        "  --json                 Print one JSON summary event instead of text.\n"
        "\n"
        "Exit status: 0 every file converted, 1 a file failed, no outcome found or an input\n"
        "cannot be read, 2 a line or input beyond its bound, a size that no file has (not a\n"
        "whole number of bytes from 0 to 2^63 - 1) or sizes adding up beyond that, or another\n"
        "usage error, 130 interrupted.\n")
        .arg(lineBound(), inputBound());

QCoro::Task<int> runRunJob(CliArguments arguments, CliEnvironment environment)
{
    ConversionSettings machine;
    QString error;
    if (!applyJobsOption(arguments, machine, error)) {
        environment.err << errorLine(error) << '\n';
        co_return CliExit::usage;
    }
    QList<PlannedJob> planned;
    const auto take = [&planned](const QByteArray &line) -> std::optional<QString> {
        if (line.trimmed().isEmpty())
            return std::nullopt;
        QString refusal;
        const std::optional<PlannedJob> job = PlannedJob::fromJsonLine(line, refusal);
        if (!job)
            return refusal;
        planned.append(*job);
        return std::nullopt;
    };
    const QString lineName = QStringLiteral("job line");
    for (qsizetype i = 0; i < arguments.operands.size(); ++i) {
        const QByteArray line = arguments.operands[i].toUtf8();
        std::optional<QString> refusal =
            line.size() > maxLineBytes ? std::optional(longLine()) : take(line);
        if (refusal) {
            environment.err
                << errorLine(QStringLiteral("%1 %2: %3").arg(lineName).arg(i + 1).arg(*refusal))
                << '\n';
            co_return CliExit::usage;
        }
    }
    if (arguments.operands.isEmpty()) {
        LineReader reader(maxLineBytes, maxInputBytes, environment.interrupt);
        QCoro::Task<std::optional<int>> reading =
            readLines(reader, QString(), lineName, environment, take);
        if (const std::optional<int> status = co_await reading)
            co_return *status;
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

    // Each source is probed here: the facts of the file as this machine reads it. One that
    // is no regular file, or cannot be read, is not opened (a FIFO put in its place on a
    // shared folder would hold the probe for good): the engine fails its job at once.
    QList<ConversionJob> jobs;
    QList<MediaFile> files;
    for (const PlannedJob &job : std::as_const(planned)) {
        ConversionJob conversion;
        conversion.file = mediaFileFor(job.input);
        conversion.outputURL = job.output;
        jobs.append(conversion);
        if (!JobPipeline::sourceFailure(job.input))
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
        QObject::connect(environment.interrupt, &CancelToken::stopped, &engine,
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
    const QStringList files =
        arguments.operands.isEmpty() ? QStringList{QString()} : arguments.operands;
    EventTally tally;
    LineReader reader(maxLineBytes, maxInputBytes, environment.interrupt);
    for (const QString &file : files) {
        const QString lineName =
            (file.isEmpty() ? QStringLiteral("standard input") : file) + QStringLiteral(" line");
        QCoro::Task<std::optional<int>> reading =
            readLines(reader, file, lineName, environment,
                      [&tally](const QByteArray &line) -> std::optional<QString> {
                          return line.trimmed().isEmpty() ? std::nullopt : tally.add(line);
                      });
        if (const std::optional<int> status = co_await reading)
            co_return *status;
    }
    if (tally.notEvents() > 0)
        environment.err << errorLine(QStringLiteral("left out %1 lines that are not JSON events")
                                         .arg(tally.notEvents()))
                        << '\n';
    const BatchTotals totals = tally.totals();
    Reporter report(environment.out, arguments.has(QStringLiteral("--json")), false);
    reportSummary(report, totals);
    co_return totals.total > 0 && totals.failures.isEmpty() ? CliExit::ok : CliExit::failed;
}

} // namespace pelko
