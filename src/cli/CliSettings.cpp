#include "CliSettings.h"

#include <array>
#include <functional>

namespace pelko {

namespace {

struct SettingOption {
    const char *name;
    // The ConversionSettings field, the key of a job line's settings.
    const char *field;
    QStringList accepted;
    // Sets the field; false when the text names no case.
    std::function<bool(ConversionSettings &, const QString &)> apply;
    std::function<QString(const ConversionSettings &)> text;
    // Job lines planned before the setting existed leave it out: it keeps its default there.
    bool addedLater = false;
};

SettingOption addedLater(SettingOption option)
{
    option.addedLater = true;
    return option;
}

template <CatalogEnum E>
SettingOption enumOption(const char *name, const char *field, E ConversionSettings::*member)
{
    return {name, field, allCaseNames<E>(),
            [member](ConversionSettings &settings, const QString &text) {
                const std::optional<E> value = parseCase<E>(text);
                if (value)
                    settings.*member = *value;
                return value.has_value();
            },
            [member](const ConversionSettings &settings) { return caseName(settings.*member); }};
}

const QList<SettingOption> &settingOptions()
{
    static const QList<SettingOption> options = {
        enumOption("--mode", "mode", &ConversionSettings::mode),
        enumOption("--video-format", "videoFormat", &ConversionSettings::videoFormat),
        enumOption("--video-quality", "videoQuality", &ConversionSettings::videoQuality),
        enumOption("--resolution", "videoResolution", &ConversionSettings::videoResolution),
        enumOption("--frame-rate", "videoFrameRate", &ConversionSettings::videoFrameRate),
        enumOption("--video-audio", "videoAudioHandling", &ConversionSettings::videoAudioHandling),
        enumOption("--prores-profile", "proresProfile", &ConversionSettings::proresProfile),
        addedLater(enumOption("--tracks", "tracks", &ConversionSettings::tracks)),
        enumOption("--audio-codec", "audioCodec", &ConversionSettings::audioCodec),
        enumOption("--audio-quality", "audioQuality", &ConversionSettings::audioQuality),
        enumOption("--audio-compression", "audioCompression",
                   &ConversionSettings::audioCompression),
        enumOption("--sample-rate", "audioSampleRate", &ConversionSettings::audioSampleRate),
        enumOption("--channels", "audioChannels", &ConversionSettings::audioChannels),
        addedLater(enumOption("--loudness", "loudness", &ConversionSettings::loudness)),
    };
    return options;
}

// The switches, given on the command line as flags.
struct SettingSwitch {
    const char *field;
    bool ConversionSettings::*member;
};

constexpr std::array settingSwitches = {
    SettingSwitch{"keepMetadata", &ConversionSettings::keepMetadata},
    SettingSwitch{"useHardwareAcceleration", &ConversionSettings::useHardwareAcceleration},
};

QString unknownValue(const QString &name, const QString &text, const QStringList &accepted)
{
    return QStringLiteral("unknown %1 %2; accepted: %3").arg(name, text, accepted.join(u' '));
}

} // namespace

QStringList settingFlags()
{
    return {QStringLiteral("--no-metadata"), QStringLiteral("--hardware"),
            QStringLiteral("--no-hardware")};
}

QStringList settingValues()
{
    QStringList names;
    for (const SettingOption &option : settingOptions())
        names.append(QLatin1String(option.name));
    return names;
}

QString settingsHelp()
{
    return QStringLiteral(
        "  --mode M               videoToVideo, videoToAudio or audioToAudio (kept as given;\n"
        "                         without it the mode follows the files dropped)\n"
        "  --video-format F       mp4H264 mp4HEVC movProRes mkvH264 mkvHEVC webmVP9 mp4AV1 gif\n"
        "                         remuxMP4\n"
        "  --video-quality Q      best high balanced compact\n"
        "  --resolution R         keepOriginal uhd2160 fhd1080 hd720 sd480\n"
        "  --frame-rate R         keepOriginal fps60 fps30 fps24 fps15\n"
        "  --video-audio A        aacStereo copyOriginal mute\n"
        "  --prores-profile P     proxy lt standard hq\n"
        "  --tracks T             first (the first video and audio stream) or all (every audio\n"
        "                         and subtitle stream the format holds)\n"
        "  --audio-codec C        mp3 aac alac flac wav opus aiff wavpack vorbis wma\n"
        "  --audio-quality Q      best good small\n"
        "  --audio-compression C  balanced fast smallest\n"
        "  --sample-rate R        keepOriginal hz48000 hz44100\n"
        "  --channels C           keepOriginal stereo mono\n"
        "  --loudness L           off, streaming (-14 LUFS) or broadcast (-23 LUFS), both at\n"
        "                         most -1 dBTP, measured in a first pass\n"
        "  --no-metadata          Drop the sources' metadata.\n"
        "  --hardware, --no-hardware\n"
        "                         Allow hardware encoders (default: the saved preference).\n");
}

QString jobsHelp()
{
    return QStringLiteral(
        "  --jobs N               Files converted at once; 0 chooses automatically.\n");
}

bool applySettingOptions(const CliArguments &arguments, ConversionSettings &settings,
                         QString &error)
{
    for (const SettingOption &option : settingOptions()) {
        const std::optional<QString> text = arguments.value(QLatin1String(option.name));
        if (text && !option.apply(settings, *text)) {
            error = unknownValue(QLatin1String(option.name), *text, option.accepted);
            return false;
        }
    }
    if (arguments.has(QStringLiteral("--no-metadata")))
        settings.keepMetadata = false;
    if (arguments.has(QStringLiteral("--hardware")))
        settings.useHardwareAcceleration = true;
    if (arguments.has(QStringLiteral("--no-hardware")))
        settings.useHardwareAcceleration = false;
    return true;
}

QJsonObject settingsJson(const ConversionSettings &settings)
{
    QJsonObject object;
    for (const SettingOption &option : settingOptions())
        object.insert(QLatin1String(option.field), option.text(settings));
    for (const SettingSwitch &setting : settingSwitches)
        object.insert(QLatin1String(setting.field), settings.*setting.member);
    return object;
}

std::optional<ConversionSettings> settingsFromJson(const QJsonObject &object, QString &error)
{
    ConversionSettings settings;
    QStringList known;
    for (const SettingOption &option : settingOptions()) {
        const QString field = QLatin1String(option.field);
        known.append(field);
        const QJsonValue value = object.value(field);
        if (value.isUndefined() && option.addedLater)
            continue;
        if (!value.isString()) {
            error = QStringLiteral("the setting %1 is missing or not text").arg(field);
            return std::nullopt;
        }
        if (!option.apply(settings, value.toString())) {
            error = unknownValue(field, value.toString(), option.accepted);
            return std::nullopt;
        }
    }
    for (const SettingSwitch &setting : settingSwitches) {
        const QString field = QLatin1String(setting.field);
        known.append(field);
        const QJsonValue value = object.value(field);
        if (!value.isBool()) {
            error = QStringLiteral("the setting %1 is missing or not true or false").arg(field);
            return std::nullopt;
        }
        settings.*setting.member = value.toBool();
    }
    for (const QString &key : object.keys()) {
        if (!known.contains(key)) {
            error = QStringLiteral("unknown setting %1").arg(key);
            return std::nullopt;
        }
    }
    return settings;
}

bool applyJobsOption(const CliArguments &arguments, ConversionSettings &settings, QString &error)
{
    const std::optional<QString> text = arguments.value(jobsOption);
    if (!text)
        return true;
    bool ok = false;
    const qint64 jobs = text->toLongLong(&ok);
    if (!ok || jobs < 0) {
        error = unknownValue(jobsOption, *text,
                             {QStringLiteral("0 (automatic)"), QStringLiteral("a positive count")});
        return false;
    }
    settings.maxConcurrentJobs = jobs;
    return true;
}

} // namespace pelko
