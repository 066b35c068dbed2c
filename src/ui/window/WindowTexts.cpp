/*
 * Builds short display strings from the values passed in, with no state kept between calls, so the
 * functions can be called in any order. Modes are turned into labels and symbol names through
 * fixed tables, or through IntakeNotice for the mode label, which the concurrency note reuses. Two
 * answers come from elsewhere: the engine works out the automatic job count, and the preference
 * store tells whether a custom path is set. The install command is chosen by parsing text the
 * caller has already read. Wording is plain English literals that pass through no translation
 * call.
 */
#include "WindowTexts.h"

#include "engine/ConversionEngine.h"
#include "platform/PreferenceStore.h"
#include "state/IntakeNotice.h"
#include "toolchain/FFmpegLocator.h"

#include <QUrl>

#include <array>

namespace pelko::WindowTexts {

QString modeLabel(ConversionMode mode)
{
    return IntakeNotice::modeName(mode);
}

QString modeSymbol(ConversionMode mode)
{
    // Entries are matched to the enum by position, so a reordered or added case needs the same
    // change here; a missing entry would still compile and leave a null pointer.
    static constexpr std::array<const char *, caseCount<ConversionMode>()> symbols = {
        "film.stack", "waveform.badge.plus", "waveform"};
    return QLatin1String(caseEntry(symbols, mode));
}

QString appearanceName(AppearanceMode mode)
{
    static constexpr std::array<const char *, caseCount<AppearanceMode>()> names = {"Auto", "Light",
                                                                                    "Dark"};
    return QLatin1String(caseEntry(names, mode));
}

QString appearanceSymbol(AppearanceMode mode)
{
    static constexpr std::array<const char *, caseCount<AppearanceMode>()> symbols = {
        "circle.lefthalf.filled", "sun.max.fill", "moon.stars.fill"};
    return QLatin1String(caseEntry(symbols, mode));
}

QString appearanceTooltip(AppearanceMode mode)
{
    return QStringLiteral("Theme: ") + appearanceName(mode);
}

QString statusLine(const std::optional<FFmpegInstallation> &installation)
{
    if (!installation)
        return {};
    const EncoderCapabilities &c = installation->capabilities;
    const bool gpu = c.hasH264VideoToolbox || c.hasHEVCVideoToolbox || c.hasProResVideoToolbox ||
                     !c.gpuEncoders.isEmpty();
    return gpu ? installation->version + QStringLiteral(" • GPU Ready") : installation->version;
}

QString concurrencyNote(const ConversionSettings &settings, int coreCount)
{
    // Works on a copy with the job count set to 0, the value of the Auto choice, so a count the
    // user has picked does not reach the recommendation.
    ConversionSettings automatic = settings;
    automatic.maxConcurrentJobs = 0;
    return QStringLiteral("Auto runs up to %1 concurrent jobs for %2.")
        .arg(ConversionEngine::recommendedConcurrency(automatic, coreCount))
        .arg(modeLabel(settings.mode));
}

QList<ConcurrencyChoice> concurrencyChoices()
{
    return {
        {QStringLiteral("Auto (Recommended)"), 0}, {QStringLiteral("1 job at a time"), 1},
        {QStringLiteral("2 concurrent jobs"), 2},  {QStringLiteral("4 concurrent jobs"), 4},
        {QStringLiteral("6 concurrent jobs"), 6},  {QStringLiteral("8 concurrent jobs"), 8},
    };
}

QString ffmpegPathText(const std::optional<FFmpegInstallation> &installation)
{
    return installation ? installation->ffmpegPath : QStringLiteral("Not detected");
}

bool showsResetToAuto(const PreferenceStore &preferences)
{
    const std::optional<QVariant> stored =
        preferences.value(QLatin1String(FFmpegLocator::customPathKey));
    return stored && stored->typeId() == QMetaType::QString;
}

QString installCommand(const QString &osReleaseText)
{
    QStringList ids;
    const QStringList lines = osReleaseText.split(u'\n');
    // The outer loop runs over the keys, so ID values come before ID_LIKE values whatever the
    // order of the lines. Matching at the line's start keeps VERSION_ID= out.
    for (const QString &key : {QStringLiteral("ID="), QStringLiteral("ID_LIKE=")}) {
        for (const QString &line : lines) {
            const QString trimmed = line.trimmed();
            if (!trimmed.startsWith(key))
                continue;
            QString value = trimmed.mid(key.size());
            // Strips one matching pair of quotes; the size check keeps a lone quote character from
            // counting as both ends.
            if (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') &&
                value.back() == value.front())
                value = value.mid(1, value.size() - 2);
            ids += value.toLower().split(u' ', Qt::SkipEmptyParts);
        }
    }
    static const std::array<std::pair<const char *, const char *>, 8> commands = {{
        {"debian", "sudo apt install ffmpeg"},
        {"ubuntu", "sudo apt install ffmpeg"},
        {"fedora", "sudo dnf install ffmpeg"},
        {"rhel", "sudo dnf install ffmpeg"},
        {"arch", "sudo pacman -S ffmpeg"},
        {"opensuse", "sudo zypper install ffmpeg"},
        {"suse", "sudo zypper install ffmpeg"},
        {"alpine", "sudo apk add ffmpeg"},
    }};
    // The earliest id with an exact match wins: ID=linuxmint with ID_LIKE="ubuntu debian" gives
    // linuxmint, ubuntu, debian; the first is not in the table, so ubuntu picks apt.
    for (const QString &id : std::as_const(ids)) {
        for (const auto &[name, command] : commands) {
            if (id == QLatin1String(name))
                return QLatin1String(command);
        }
    }
    // Reached for empty text too, since no ids are collected then.
    return QStringLiteral("sudo apt install ffmpeg");
}

QString donateTooltip(const QString &supportAddress)
{
    return QStringLiteral("Support development at ") + supportAddress;
}

QString hostLabel(const QString &address)
{
    QString host = QUrl(address).host();
    if (host.startsWith(QStringLiteral("www.")))
        host = host.mid(4);
    // An address without a scheme, such as "example.org/help", parses as a bare path with no host,
    // so it is shown unchanged.
    return host.isEmpty() ? address : host;
}

QString versionLine(const QString &shortVersion)
{
    return QStringLiteral("Version ") +
           (shortVersion.isEmpty() ? QStringLiteral("1.5.1") : shortVersion);
}

QString quitQuestion(int unfinishedCount)
{
    // Only a count of 1 drops the "s"; 0 would read "0 conversions".
    return QStringLiteral("Stop %1 conversion%2 and quit?")
        .arg(unfinishedCount)
        .arg(unfinishedCount == 1 ? QString() : QStringLiteral("s"));
}

} // namespace pelko::WindowTexts
