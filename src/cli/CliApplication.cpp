/*
 * Turns a command line into one run of a command and an exit status. runCli finds the command in
 * the table, checks the options and operands against its entry, and awaits its coroutine, handing
 * over its own copy of the environment. The info, probe and thumbnail commands are written out
 * here; the others enter the table by name only. These three locate FFmpeg first, then work, and
 * look for an interrupt after waits so that a stopped run reports that instead of a failure. Facts
 * travel as ordered name and value pairs, from which both the text and the JSON output are made.
 */
#include "CliApplication.h"

#include "CliArguments.h"
#include "CliConvert.h"
#include "CliPresets.h"
#include "CliSettings.h"
#include "CliSpread.h"
#include "model/Labels.h"
#include "model/MediaFileTypes.h"
#include "model/OutsideText.h"
#include "platform/PreferenceStore.h"
#include "toolchain/MediaProbeService.h"
#include "toolchain/PngPicture.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThreadPool>

#include <limits>

namespace pelko {

namespace {

// Written by hand, not generated from the table in commands(): a new command has to be added in
// both places, or it runs without being listed.
const QString generalUsage = QStringLiteral(
    "Usage: pelko-converter-cli COMMAND [OPTIONS]\n"
    "\n"
    "Commands:\n"
    "  convert     Convert files and folders.\n"
    "  plan        Write the jobs convert would run as JSON lines, for run-job.\n"
    "  run-job     Convert job lines made by plan, here or on another machine.\n"
    "  summary     Sum up the JSON events of convert and run-job runs.\n"
    "  scan        Show what intake takes from files and folders.\n"
    "  info        Locate ffmpeg and ffprobe and show the version and the encoders found.\n"
    "  probe       Show what the queue would learn about media files.\n"
    "  thumbnail   Write the still picture the queue would show for a video.\n"
    "  watch       Convert what arrives in folders, once each file is complete.\n"
    "  presets     List, save, delete, export and import named settings.\n"
    "\n"
    "Run 'pelko-converter-cli COMMAND --help' for the options of a command.\n");

// Closes the usage texts of info, probe and thumbnail, so it ends with a line break and keeps
// their column layout.
const QString ffmpegOptionHelp =
    QStringLiteral("  --ffmpeg PATH   Try this ffmpeg first, for this run only.\n");

// One row of the command table. Flags are options that stand alone, such as --json; values are
// options followed by an argument, such as --ffmpeg PATH. Both operand bounds are inclusive. The
// coroutine takes its parameters by value, so its frame keeps its own copies while it is
// suspended.
struct Command {
    const char *name;
    qsizetype minOperands;
    qsizetype maxOperands;
    QStringList flags;
    QStringList values;
    QString usage;
    QCoro::Task<int> (*run)(CliArguments, CliEnvironment);
};

// Gives an empty optional as JSON null, which printFields later shows as "(none)". The held type
// must be one that QJsonValue can be built from; wider numbers, such as the bit rate, are
// converted by the caller.
QJsonValue optionalJson(const auto &value)
{
    if (!value)
        return QJsonValue(QJsonValue::Null);
    return QJsonValue(*value);
}

// The confirmed GPU encoders: name and, for VA-API, the render node.
QJsonArray gpuEncodersJson(const EncoderCapabilities &capabilities)
{
    QJsonArray encoders;
    for (const GpuEncoder &encoder : capabilities.gpuEncoders) {
        encoders.append(QJsonObject{
            {QStringLiteral("encoder"), encoder.name()},
            {QStringLiteral("device"),
             encoder.device.isEmpty() ? QJsonValue(QJsonValue::Null) : encoder.device},
        });
    }
    return encoders;
}

// The one-line form for text output. With one encoder bound to a device and one without, it reads
// like "h264_vaapi on /dev/dri/renderD128, h264_nvenc".
QString gpuEncodersText(const EncoderCapabilities &capabilities)
{
    QStringList encoders;
    for (const GpuEncoder &encoder : capabilities.gpuEncoders) {
        encoders.append(encoder.device.isEmpty()
                            ? encoder.name()
                            : QStringLiteral("%1 on %2").arg(encoder.name(), encoder.device));
    }
    return encoders.isEmpty() ? QStringLiteral("(none)") : encoders.join(QStringLiteral(", "));
}

// Each entry of EncoderCapabilities::fields pairs a name with a pointer to a member, so a
// capability added to that table shows up here, and in the text of runInfo, with no change to
// either.
QJsonObject installationJson(const FFmpegInstallation &installation)
{
    QJsonObject capabilities;
    for (const EncoderCapabilities::Field &field : EncoderCapabilities::fields)
        capabilities.insert(QLatin1String(field.fieldName), installation.capabilities.*field.flag);
    return QJsonObject{
        {QStringLiteral("ffmpegPath"), installation.ffmpegPath},
        {QStringLiteral("ffprobePath"), optionalJson(installation.ffprobePath)},
        {QStringLiteral("version"), installation.version},
        {QStringLiteral("capabilities"), capabilities},
        {QStringLiteral("gpuEncoders"), gpuEncodersJson(installation.capabilities)},
    };
}

// A list's elements, each on a line of its own below its name, as compact JSON.
QString printedList(const QJsonArray &list, const char *indent)
{
    // Starts with a line break before each element, since the caller has already written the name
    // on the current line. An empty list therefore adds nothing after "name: ". Elements are read
    // as objects; an element of another kind would print as {}.
    QString printed;
    for (const QJsonValue &element : list) {
        printed += QLatin1Char('\n') + QLatin1String(indent) + QStringLiteral("  ") +
                   printedOutsideText(QString::fromUtf8(
                       QJsonDocument(element.toObject()).toJson(QJsonDocument::Compact)));
    }
    return printed;
}

// Prints an object's keys in the order given, one "name: value" per line.
void printFields(QTextStream &out, const QList<std::pair<const char *, QJsonValue>> &fields,
                 const char *indent = "")
{
    // The type tests decide the format, and whatever is left is treated as a string. A nested
    // object would thus print as an empty text, so callers pass scalars, strings and arrays only.
    for (const auto &[name, value] : fields) {
        out << indent << name << ": ";
        if (value.isNull())
            out << "(none)";
        else if (value.isBool())
            out << (value.toBool() ? "true" : "false");
        else if (value.isDouble())
            out << QString::number(value.toDouble(), 'g', 15);
        else if (value.isArray())
            out << printedList(value.toArray(), indent);
        else
            out << printedOutsideText(value.toString());
        out << '\n';
    }
}

// Makes the JSON form of the same pairs that printFields prints. QJsonObject sorts its keys, so
// the order of the list matters only for text, and a name listed twice would keep its last value.
QJsonObject toObject(const QList<std::pair<const char *, QJsonValue>> &fields)
{
    QJsonObject object;
    for (const auto &[name, value] : fields)
        object.insert(QLatin1String(name), value);
    return object;
}

// Unlike probe and thumbnail, this command has nothing to show without FFmpeg, hence
// requireInstallation, which has already printed the hint when it returns a status.
QCoro::Task<int> runInfo(CliArguments arguments, CliEnvironment environment)
{
    QCoro::Task<std::variant<FFmpegInstallation, int>> locating =
        requireInstallation(arguments, environment);
    const std::variant<FFmpegInstallation, int> located = co_await locating;
    // The variant holds either the installation or the exit status to pass on unchanged.
    if (const int *status = std::get_if<int>(&located))
        co_return *status;
    const FFmpegInstallation *installation = &std::get<FFmpegInstallation>(located);
    if (arguments.has(QStringLiteral("--json"))) {
        // The indented form of toJson already ends with a line break, so none is added here,
        // unlike the compact lines of runProbe.
        environment.out << QJsonDocument(installationJson(*installation)).toJson();
        co_return CliExit::ok;
    }
    QList<std::pair<const char *, QJsonValue>> fields = {
        {"ffmpegPath", installation->ffmpegPath},
        {"ffprobePath", optionalJson(installation->ffprobePath)},
        {"version", installation->version},
    };
    for (const EncoderCapabilities::Field &field : EncoderCapabilities::fields)
        fields.append({field.fieldName, installation->capabilities.*field.flag});
    // Text output gets the encoders as one joined string; handing printFields the JSON array would
    // print an object per line instead.
    fields.append({"gpuEncoders", gpuEncodersText(installation->capabilities)});
    printFields(environment.out, fields);
    co_return CliExit::ok;
}

QJsonArray streamsJson(const QList<MediaStream> &streams)
{
    QJsonArray list;
    for (const MediaStream &stream : streams) {
        QJsonObject object{{QStringLiteral("kind"), caseName(stream.kind)},
                           {QStringLiteral("codec"), stream.codec},
                           {QStringLiteral("sampleRate"), optionalJson(stream.sampleRate)}};
        // These names are inserted last, at the same level as the fixed keys. One that equals
        // "kind", "codec" or "sampleRate" would replace that value.
        for (const auto &[key, value] : stream.names)
            object.insert(key, value);
        list.append(object);
    }
    return list;
}

// The facts in the order in which text output shows them; runProbe uses this one list for both
// formats. The names are JSON keys as well, so renaming one changes what scripts read. The bit
// rate goes through a double, which is exact for whole numbers up to 2^53.
QList<std::pair<const char *, QJsonValue>> metadataFields(const MediaMetadata &m)
{
    return {
        {"didProbeStreams", m.didProbeStreams},
        {"containerFormat", optionalJson(m.containerFormat)},
        {"duration", m.duration},
        {"hasVideo", m.hasVideo},
        {"hasAudio", m.hasAudio},
        {"attachedPicStreamIndex", optionalJson(m.attachedPicStreamIndex)},
        {"attachedPicCodec", optionalJson(m.attachedPicCodec)},
        {"videoCodec", optionalJson(m.videoCodec)},
        {"width", optionalJson(m.width)},
        {"height", optionalJson(m.height)},
        {"frameRate", optionalJson(m.frameRate)},
        {"audioCodec", optionalJson(m.audioCodec)},
        {"audioSampleRate", optionalJson(m.audioSampleRate)},
        {"audioChannels", optionalJson(m.audioChannels)},
        {"bitRate", m.bitRate ? QJsonValue(static_cast<double>(*m.bitRate)) : QJsonValue()},
        {"colorPrimaries", optionalJson(m.colorPrimaries)},
        {"colorTransfer", optionalJson(m.colorTransfer)},
        {"colorSpace", optionalJson(m.colorSpace)},
        {"colorRange", optionalJson(m.colorRange)},
        {"streams", streamsJson(m.streams)},
        {"readFailure", optionalJson(m.readFailure)},
    };
}

// Kept apart from the facts because JSON output puts the labels in an object of their own, while
// text output prints them straight below the facts. A label that does not apply is null.
QList<std::pair<const char *, QJsonValue>> labelFields(const MediaMetadata &m)
{
    return {
        {"durationFormatted", optionalJson(Labels::clockDuration(m.duration))},
        {"resolutionLabel", optionalJson(m.resolutionLabel())},
        {"frameRateLabel", optionalJson(m.frameRateLabel())},
        {"sampleRateLabel", optionalJson(m.sampleRateLabel())},
        {"channelLabel", optionalJson(m.channelLabel())},
        {"extraStreamsLabel", optionalJson(m.extraStreamsLabel())},
    };
}

// Reports missing operands on standard error; true when all exist.
bool allExist(const QStringList &operands, QTextStream &err)
{
    // The loop runs on after a miss, so one run names each missing operand. A folder counts as
    // missing too, since isFile is false for it.
    bool ok = true;
    for (const QString &operand : operands) {
        if (!QFileInfo(operand).isFile()) {
            err << errorLine(QStringLiteral("no such file: ") + operand) << '\n';
            ok = false;
        }
    }
    return ok;
}

// Missing files do not stop the run: they are reported first, the rest are probed, and the status
// is failed at the end. With a.mp4 present and b.mp4 missing, the facts of a.mp4 are printed and
// the command still exits with CliExit::failed.
QCoro::Task<int> runProbe(CliArguments arguments, CliEnvironment environment)
{
    const bool everyFileExists = allExist(arguments.operands, environment.err);
    QCoro::Task<std::optional<FFmpegInstallation>> locating =
        locateInstallation(arguments, environment);
    const std::optional<FFmpegInstallation> installation = co_await locating;
    if (environment.interrupted())
        co_return CliExit::interrupted;
    // No installation is not an error here; without an ffprobe path the service is left with the
    // media framework. The option --no-ffprobe leads to the same empty path even when ffprobe was
    // found.
    const std::optional<QString> ffprobePath =
        installation && !arguments.has(QStringLiteral("--no-ffprobe")) ? installation->ffprobePath
                                                                       : std::nullopt;
    QList<MediaFile> files;
    for (const QString &operand : arguments.operands) {
        if (QFileInfo(operand).isFile())
            files.append(mediaFileFor(operand));
    }
    // Results are collected by file id and printed only after the probing ends, so the output
    // follows the order of the operands, whatever order the callbacks come in. The callback holds
    // a reference to this hash, which lives in the coroutine's frame until the probing is done.
    QHash<QUuid, MediaMetadata> results;
    MediaProbeService service(environment.mediaFramework);
    // The same option also turns off the service's in-process reading. Clearing the ffprobe path
    // alone would not be enough to leave only the media framework.
    service.setReadsInProcess(!arguments.has(QStringLiteral("--no-ffprobe")));
    cancelOnInterrupt(environment, service);
    QCoro::Task<> probing = service.probeFiles(
        files, ffprobePath, [&results](const QUuid &id, const MediaMetadata &metadata) {
            results.insert(id, metadata);
        });
    co_await probing;
    // Leaves before printing, so an interrupted run does not show half-collected facts as if they
    // were complete.
    if (environment.interrupted())
        co_return CliExit::interrupted;
    const bool json = arguments.has(QStringLiteral("--json"));
    for (const MediaFile &file : files) {
        // A file without a callback result gets a default MediaMetadata, so each probed file still
        // has its entry in the output.
        const MediaMetadata metadata = results.value(file.id);
        if (json) {
            const QJsonObject line{{QStringLiteral("path"), file.url},
                                   {QStringLiteral("metadata"), toObject(metadataFields(metadata))},
                                   {QStringLiteral("labels"), toObject(labelFields(metadata))}};
            // Compact JSON escapes line breaks inside strings, so a file always takes exactly one
            // line, even with a line break in its path.
            environment.out << QJsonDocument(line).toJson(QJsonDocument::Compact) << '\n';
        } else {
            environment.out << printedOutsideText(file.url) << '\n';
            printFields(environment.out, metadataFields(metadata), "  ");
            printFields(environment.out, labelFields(metadata), "  ");
        }
    }
    co_return everyFileExists ? CliExit::ok : CliExit::failed;
}

// Reads operands 0 and 1 without checking their number: the table entry demands exactly two, and
// runCli enforces that before the call. The steps are locate, probe, render, write, and each wait
// is followed by a look at the interrupt.
QCoro::Task<int> runThumbnail(CliArguments arguments, CliEnvironment environment)
{
    if (!allExist({arguments.operands[0]}, environment.err))
        co_return CliExit::failed;
    QCoro::Task<std::optional<FFmpegInstallation>> locating =
        locateInstallation(arguments, environment);
    const std::optional<FFmpegInstallation> installation = co_await locating;
    if (environment.interrupted())
        co_return CliExit::interrupted;
    MediaFile file = mediaFileFor(arguments.operands[0]);
    MediaProbeService service(environment.mediaFramework);
    cancelOnInterrupt(environment, service);
    // FFmpeg is optional here as well; both paths stay empty when none was found, and the service
    // is asked all the same.
    const std::optional<QString> ffprobePath =
        installation ? installation->ffprobePath : std::nullopt;
    const std::optional<QString> ffmpegPath =
        installation ? std::optional(installation->ffmpegPath) : std::nullopt;
    QCoro::Task<MediaMetadata> probing = service.probe(file.url, ffprobePath);
    // The probe has to come before the rendering, because thumbnail() receives the file together
    // with this metadata.
    file.metadata = co_await probing;
    if (environment.interrupted())
        co_return CliExit::interrupted;
    QCoro::Task<std::optional<Picture>> rendering = service.thumbnail(file, ffmpegPath);
    const std::optional<Picture> picture = co_await rendering;
    // Tested before the picture is looked at: a cancelled rendering may also come back empty, and
    // would otherwise be reported as a video without a thumbnail.
    if (environment.interrupted())
        co_return CliExit::interrupted;
    if (!picture) {
        environment.err << errorLine(QStringLiteral("no thumbnail for ") + arguments.operands[0])
                        << '\n';
        co_return CliExit::failed;
    }
    if (!PngPicture::write(*picture, arguments.operands[1])) {
        environment.err << errorLine(QStringLiteral("cannot write ") + arguments.operands[1])
                        << '\n';
        co_return CliExit::failed;
    }
    co_return CliExit::ok;
}

// The table that runCli searches. It is built once, on the first call, and then stays in place, so
// an iterator into it remains valid while a command is suspended. A maximum equal to the largest
// qsizetype means any number of operands; a minimum of 0, as for run-job and summary, lets the
// command start without one.
const QList<Command> &commands()
{
    static const QList<Command> list = {
        {"convert", 1, std::numeric_limits<qsizetype>::max(), convertFlags(), convertValues(),
         convertUsage(), runConvert},
        {"plan", 1, std::numeric_limits<qsizetype>::max(), planFlags(), planValues(), planUsage(),
         runPlan},
        {"run-job",
         0,
         std::numeric_limits<qsizetype>::max(),
         {},
         {QStringLiteral("--ffmpeg"), jobsOption},
         runJobUsage(),
         runRunJob},
        {"summary",
         0,
         std::numeric_limits<qsizetype>::max(),
         {QStringLiteral("--json")},
         {},
         summaryUsage,
         runSummary},
        {"scan",
         1,
         std::numeric_limits<qsizetype>::max(),
         {},
         {QStringLiteral("--mode"), QStringLiteral("--output")},
         scanUsage,
         runScan},
        {"info",
         0,
         0,
         {QStringLiteral("--json")},
         {QStringLiteral("--ffmpeg")},
         QStringLiteral("Usage: pelko-converter-cli info [--json] [--ffmpeg PATH]\n\n"
                        "Locate ffmpeg and ffprobe and show the version and the encoders found.\n\n"
                        "  --json          Print one JSON object instead of text.\n") +
             ffmpegOptionHelp,
         runInfo},
        {"probe",
         1,
         std::numeric_limits<qsizetype>::max(),
         {QStringLiteral("--json"), QStringLiteral("--no-ffprobe")},
         {QStringLiteral("--ffmpeg")},
         QStringLiteral(
             "Usage: pelko-converter-cli probe [--json] [--no-ffprobe] [--ffmpeg PATH] FILE...\n\n"
             "Probe media files as the queue does and show the facts and labels per file.\n\n"
             "  --json          Print one JSON object per file and line.\n"
             "  --no-ffprobe    Use only the desktop's media framework.\n") +
             ffmpegOptionHelp,
         runProbe},
        {"thumbnail",
         2,
         2,
         {},
         {QStringLiteral("--ffmpeg")},
         QStringLiteral("Usage: pelko-converter-cli thumbnail [--ffmpeg PATH] FILE OUT.png\n\n"
                        "Write the still picture the queue would show for a video file.\n"
                        "Exits with 1 when there is none.\n\n") +
             ffmpegOptionHelp,
         runThumbnail},
        {"watch", 1, std::numeric_limits<qsizetype>::max(), watchFlags(), watchValues(),
         watchUsage(), runWatch},
        {"presets", 1, 3, presetsFlags(), presetsValues(), presetsUsage(), runPresets},
    };
    return list;
}

bool isHelp(const QString &argument)
{
    return argument == QLatin1String("--help") || argument == QLatin1String("-h");
}

} // namespace

// Finds FFmpeg for one run: a path given with --ffmpeg wins, else the stored custom path is used,
// and the locator gets the search paths too. The option is only read here, not stored. An empty
// result can also mean that the search was abandoned, so callers test for an interrupt before they
// judge it.
QCoro::Task<std::optional<FFmpegInstallation>> locateInstallation(CliArguments arguments,
                                                                  CliEnvironment environment)
{
    const std::optional<QString> option = arguments.value(QStringLiteral("--ffmpeg"));
    const std::optional<QString> customPath =
        option ? option : FFmpegLocator::storedCustomPath(environment.preferences);
    const FFmpegLocator locator(environment.searchPaths);
    // Declared after the locator and before the task, as locals are destroyed in reverse order:
    // the pool's destructor waits for its running work, and the locator still exists at that time.
    QThreadPool pool;
    QCoro::Task<std::optional<FFmpegInstallation>> locating = locator.locate(customPath, pool);
    std::optional<FFmpegInstallation> installation = co_await locating;
    co_return installation;
}

// For commands that cannot go on without FFmpeg. The result is either the installation or a final
// exit status; in the second case any message has been written already, and the caller only
// returns the number.
QCoro::Task<std::variant<FFmpegInstallation, int>> requireInstallation(CliArguments arguments,
                                                                       CliEnvironment environment)
{
    QCoro::Task<std::optional<FFmpegInstallation>> locating =
        locateInstallation(arguments, environment);
    std::optional<FFmpegInstallation> installation = co_await locating;
    // Comes before the test for an empty result, so that stopping the search does not print the
    // advice to install FFmpeg.
    if (environment.interrupted())
        co_return CliExit::interrupted;
    if (!installation) {
        environment.err << installHint() << '\n';
        co_return CliExit::noFFmpeg;
    }
    co_return std::move(*installation);
}

// Call this before the first probe or thumbnail, or an interrupt during that work will not reach
// the service. The environment may have no interrupt token, and then nothing is connected. With
// the service as the receiver, Qt drops the connection when the service is destroyed at the end of
// the command.
void cancelOnInterrupt(const CliEnvironment &environment, MediaProbeService &service)
{
    if (environment.interrupt)
        QObject::connect(environment.interrupt, &CancelToken::stopped, &service,
                         &MediaProbeService::cancel);
}

// Builds a queue entry for a single file named on the command line. The relative path is just the
// file name, as there is no folder that it was found in.
MediaFile mediaFileFor(const QString &path)
{
    MediaFile file;
    file.url = QFileInfo(path).absoluteFilePath();
    file.relativePath = QFileInfo(path).fileName();
    file.fileSize = QFileInfo(path).size();
    // A file of unknown type counts as video, so it is still probed instead of being refused.
    file.kind = MediaFileTypes::classify(path).value_or(MediaKind::video);
    return file;
}

// The whole message goes through printedOutsideText, as it often contains a path or an argument
// typed by the user. No line break is added; callers append one, or two when a usage text follows.
QString errorLine(const QString &message)
{
    return QStringLiteral("pelko-converter-cli: ") + printedOutsideText(message);
}

QString installHint()
{
    return QStringLiteral("No ffmpeg found. Install FFmpeg (on Debian or Ubuntu: sudo apt-get "
                          "install ffmpeg) or name one with --ffmpeg PATH.");
}

// The checks run from general to specific: no arguments, general help, unknown command, help for
// the command, options and operand counts, paths, preset. Help that was asked for goes to the
// output stream with CliExit::ok; mistakes go to the error stream with CliExit::usage.
QCoro::Task<int> runCli(QStringList arguments, CliEnvironment environment)
{
    // The search for FFmpeg runs on the thread pool; it watches the flag itself.
    if (environment.interrupt)
        environment.searchPaths.abandoned = environment.interrupt->flag();
    if (arguments.isEmpty()) {
        environment.err << generalUsage;
        co_return CliExit::usage;
    }
    if (isHelp(arguments.first())) {
        environment.out << generalUsage;
        co_return CliExit::ok;
    }
    const QString name = arguments.takeFirst();
    const auto command =
        std::find_if(commands().begin(), commands().end(),
                     [&name](const Command &c) { return name == QLatin1String(c.name); });
    if (command == commands().end()) {
        environment.err << errorLine(QStringLiteral("unknown command: ") + name) << "\n\n"
                        << generalUsage;
        co_return CliExit::usage;
    }
    // Looks at the raw arguments before they are parsed, so "convert --help" works without a file.
    // It also means that --help or -h counts as a request for help in any position, even after an
    // option that takes a value.
    if (std::any_of(arguments.begin(), arguments.end(), isHelp)) {
        environment.out << command->usage;
        co_return CliExit::ok;
    }
    QString error;
    std::optional<CliArguments> parsed =
        CliArguments::parse(arguments, command->flags, command->values, error);
    // Since the bound is inclusive, the element at index maxOperands is the first one too many.
    // For "info x" the maximum is 0, so operand 0 is reported: "unexpected argument: x". In the
    // other direction, "thumbnail a.mp4" has one operand where two are needed and ends in the
    // message about a missing file.
    if (parsed && parsed->operands.size() > command->maxOperands) {
        error = QStringLiteral("unexpected argument: ") + parsed->operands[command->maxOperands];
        parsed.reset();
    } else if (parsed && parsed->operands.size() < command->minOperands) {
        error = QStringLiteral("missing file argument");
        parsed.reset();
    }
    // Runs only while parsed still holds a value, so an earlier message in error is not
    // overwritten.
    if (parsed && !parsed->resolvePaths(error))
        parsed.reset();
    if (!parsed) {
        environment.err << errorLine(error) << "\n\n" << command->usage;
        co_return CliExit::usage;
    }
    // Follows the syntax checks and may change the parsed arguments before the command sees them.
    // A failure here prints its message alone, without the usage text.
    if (!applyPresetOption(*parsed, error)) {
        environment.err << errorLine(error) << '\n';
        co_return CliExit::usage;
    }
    QCoro::Task<int> running = command->run(*parsed, environment);
    const int status = co_await running;
    co_return status;
}

} // namespace pelko
