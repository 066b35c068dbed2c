#include "CliApplication.h"

#include "platform/PreferenceStore.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace pelko {

namespace {

const QString usageText = QStringLiteral(
    "Usage: pelko-converter-cli info [--json] [--ffmpeg PATH]\n"
    "\n"
    "Commands:\n"
    "  info   Locate ffmpeg and ffprobe and show the version and the encoders found.\n"
    "\n"
    "Options:\n"
    "  --json          Print one JSON object instead of text.\n"
    "  --ffmpeg PATH   Try this ffmpeg first, for this run only.\n");

const QString installHint =
    QStringLiteral("No ffmpeg found. Install FFmpeg (on Debian or Ubuntu: sudo apt-get install "
                   "ffmpeg) or name one with --ffmpeg PATH.");

struct InfoOptions {
    bool json = false;
    std::optional<QString> ffmpegPath;
};

// Parses the options after the command; absent on a usage error, with the reason in `error`.
std::optional<InfoOptions> parseInfoOptions(const QStringList &arguments, QString &error)
{
    InfoOptions options;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &argument = arguments[i];
        if (argument == QLatin1String("--json")) {
            options.json = true;
        } else if (argument == QLatin1String("--ffmpeg")) {
            if (i + 1 >= arguments.size()) {
                error = QStringLiteral("--ffmpeg needs a path");
                return std::nullopt;
            }
            options.ffmpegPath = arguments[++i];
        } else if (argument.startsWith(QLatin1String("--ffmpeg="))) {
            options.ffmpegPath = argument.sliced(9);
        } else {
            error = QStringLiteral("unknown argument: ") + argument;
            return std::nullopt;
        }
    }
    return options;
}

QJsonObject installationJson(const FFmpegInstallation &installation)
{
    QJsonObject capabilities;
    for (const EncoderCapabilities::Field &field : EncoderCapabilities::fields)
        capabilities.insert(QLatin1String(field.fieldName), installation.capabilities.*field.flag);
    QJsonObject object;
    object.insert(QStringLiteral("ffmpegPath"), installation.ffmpegPath);
    object.insert(QStringLiteral("ffprobePath"), installation.ffprobePath
                                                     ? QJsonValue(*installation.ffprobePath)
                                                     : QJsonValue(QJsonValue::Null));
    object.insert(QStringLiteral("version"), installation.version);
    object.insert(QStringLiteral("capabilities"), capabilities);
    return object;
}

void printInstallationText(const FFmpegInstallation &installation, QTextStream &out)
{
    out << "ffmpegPath: " << installation.ffmpegPath << '\n';
    out << "ffprobePath: " << installation.ffprobePath.value_or(QStringLiteral("(none)")) << '\n';
    out << "version: " << installation.version << '\n';
    for (const EncoderCapabilities::Field &field : EncoderCapabilities::fields) {
        out << field.fieldName << ": " << (installation.capabilities.*field.flag ? "true" : "false")
            << '\n';
    }
}

QCoro::Task<int> runInfo(InfoOptions options, CliEnvironment environment)
{
    const std::optional<QString> customPath =
        options.ffmpegPath ? options.ffmpegPath
                           : FFmpegLocator::storedCustomPath(environment.preferences);
    const std::optional<FFmpegInstallation> installation =
        co_await FFmpegLocator(environment.searchPaths).locate(customPath);
    if (!installation) {
        environment.err << installHint << '\n';
        co_return CliExit::noFFmpeg;
    }
    if (options.json)
        environment.out << QJsonDocument(installationJson(*installation)).toJson();
    else
        printInstallationText(*installation, environment.out);
    co_return CliExit::ok;
}

} // namespace

QCoro::Task<int> runCli(QStringList arguments, CliEnvironment environment)
{
    if (arguments.isEmpty() || arguments.first() == QLatin1String("--help") ||
        arguments.first() == QLatin1String("-h")) {
        (arguments.isEmpty() ? environment.err : environment.out) << usageText;
        co_return arguments.isEmpty() ? CliExit::usage : CliExit::ok;
    }
    const QString command = arguments.takeFirst();
    QString error;
    if (command == QLatin1String("info")) {
        if (const std::optional<InfoOptions> options = parseInfoOptions(arguments, error)) {
            const int status = co_await runInfo(*options, environment);
            co_return status;
        }
    } else {
        error = QStringLiteral("unknown command: ") + command;
    }
    environment.err << "pelko-converter-cli: " << error << "\n\n" << usageText;
    co_return CliExit::usage;
}

} // namespace pelko
