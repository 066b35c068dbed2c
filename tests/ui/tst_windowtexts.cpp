/*
 * Compares the texts and choices that WindowTexts returns with literal expected values, without
 * opening a window. Most tests come in pairs: the function ending in _data fills a table, and its
 * namesake runs once per row, fetches the columns by name and makes the call. Inputs such as the
 * core count, the os-release text and the preferences are passed in, so the results do not depend
 * on the machine that runs the tests.
 */
#include "MemoryPreferenceStore.h"
#include "TestRegistry.h"
#include "WindowTexts.h"

#include <QTest>

using namespace pelko;

namespace {

// The pointer to member picks the one capability to switch on, so a row can show the effect of a
// single flag. With nullptr the capabilities stay at their defaults.
FFmpegInstallation installation(const QString &version, bool EncoderCapabilities::*flag)
{
    FFmpegInstallation found{.ffmpegPath = QStringLiteral("/usr/bin/ffmpeg"),
                             .ffprobePath = std::nullopt,
                             .version = version,
                             .capabilities = {}};
    // Writing through a null pointer to member is undefined behaviour, so the check has to come
    // first.
    if (flag)
        found.capabilities.*flag = true;
    return found;
}

} // namespace

class WindowTextsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The suffix "GPU Ready" follows the version when a hardware video encoder is present, be it a
    // VideoToolbox flag or an entry in gpuEncoders. Software encoders and hardware audio leave the
    // version alone.
    void statusLine_data()
    {
        QTest::addColumn<std::optional<FFmpegInstallation>>("found");
        QTest::addColumn<QString>("line");
        // An empty optional gives an empty line rather than a message.
        QTest::newRow("no installation") << std::optional<FFmpegInstallation>() << "";
        QTest::newRow("software encoders only")
            << std::optional(installation("FFmpeg 6.1", &EncoderCapabilities::hasLibx264))
            << "FFmpeg 6.1";
        QTest::newRow("no encoders at all")
            << std::optional(installation("FFmpeg 5.1.4", nullptr)) << "FFmpeg 5.1.4";
        QTest::newRow("hardware H.264")
            << std::optional(installation("FFmpeg 7.0", &EncoderCapabilities::hasH264VideoToolbox))
            << "FFmpeg 7.0 • GPU Ready";
        QTest::newRow("hardware HEVC")
            << std::optional(installation("FFmpeg 7.0", &EncoderCapabilities::hasHEVCVideoToolbox))
            << "FFmpeg 7.0 • GPU Ready";
        QTest::newRow("hardware ProRes")
            << std::optional(
                   installation("FFmpeg 7.0", &EncoderCapabilities::hasProResVideoToolbox))
            << "FFmpeg 7.0 • GPU Ready";
        // The libx264 flag alone gives no suffix, as the software row shows, so here the suffix
        // must come from the gpuEncoders entry set next.
        std::optional<FFmpegInstallation> vaapi =
            installation("FFmpeg 5.1.9", &EncoderCapabilities::hasLibx264);
        vaapi->capabilities.gpuEncoders = {
            GpuEncoder{GpuCodec::hevc, GpuApi::vaapi, QStringLiteral("/dev/dri/renderD128")}};
        QTest::newRow("confirmed GPU encoder") << vaapi << "FFmpeg 5.1.9 • GPU Ready";
        QTest::newRow("hardware audio does not count")
            << std::optional(installation("FFmpeg 7.0", &EncoderCapabilities::hasAudioToolboxAAC))
            << "FFmpeg 7.0";
    }
    void statusLine()
    {
        QFETCH(std::optional<FFmpegInstallation>, found);
        QFETCH(QString, line);
        QCOMPARE(WindowTexts::statusLine(found), line);
    }

    // The number in the note follows from mode, cores and, for video, hardware. It names what Auto
    // would run, so the chosen count does not change it: with 4 cores in software the note says 1
    // both for 0 (Auto) and for 8 chosen.
    void concurrencyNote_data()
    {
        QTest::addColumn<ConversionMode>("mode");
        // QtTest checks a value's type against its column, so the rows write qint64(0); a plain 0
        // would be an int and stop the test.
        QTest::addColumn<qint64>("chosen");
        QTest::addColumn<bool>("hardware");
        QTest::addColumn<int>("cores");
        QTest::addColumn<QString>("note");
        const QString video =
            QStringLiteral("Auto runs up to %1 concurrent jobs for Video → Video.");
        const QString extract =
            QStringLiteral("Auto runs up to %1 concurrent jobs for Video → Audio.");
        const QString audio =
            QStringLiteral("Auto runs up to %1 concurrent jobs for Audio → Audio.");
        QTest::newRow("video, auto, hardware")
            << ConversionMode::videoToVideo << qint64(0) << true << 4 << video.arg(2);
        QTest::newRow("video, auto, software, few cores")
            << ConversionMode::videoToVideo << qint64(0) << false << 4 << video.arg(1);
        QTest::newRow("video, 8 chosen, software, few cores")
            << ConversionMode::videoToVideo << qint64(8) << false << 4 << video.arg(1);
        // The note may exceed the choice: 1 job is chosen, yet 12 cores in software give 2.
        QTest::newRow("video, 1 chosen, software, many cores")
            << ConversionMode::videoToVideo << qint64(1) << false << 12 << video.arg(2);
        QTest::newRow("extraction, auto")
            << ConversionMode::videoToAudio << qint64(0) << true << 8 << extract.arg(6);
        QTest::newRow("extraction, 2 chosen")
            << ConversionMode::videoToAudio << qint64(2) << true << 8 << extract.arg(6);
        // The two audio rows show both ends: 2 cores give 2 although 6 are chosen, and 32 cores
        // give 8 rather than 32.
        QTest::newRow("audio, 6 chosen, two cores")
            << ConversionMode::audioToAudio << qint64(6) << false << 2 << audio.arg(2);
        QTest::newRow("audio, auto, many cores")
            << ConversionMode::audioToAudio << qint64(0) << false << 32 << audio.arg(8);
    }
    void concurrencyNote()
    {
        QFETCH(ConversionMode, mode);
        QFETCH(qint64, chosen);
        QFETCH(bool, hardware);
        QFETCH(int, cores);
        QFETCH(QString, note);
        // Fields not set below keep their defaults, so the rows vary just these three settings and
        // the cores.
        ConversionSettings settings;
        settings.mode = mode;
        settings.maxConcurrentJobs = chosen;
        settings.useHardwareAcceleration = hardware;
        QCOMPARE(WindowTexts::concurrencyNote(settings, cores), note);
    }

    void concurrencyChoicesInMenuOrder()
    {
        QStringList titles;
        QList<int> values;
        // Titles and values are gathered in the same pass, so equal positions in the two lists
        // belong to one choice. Swapping two entries, or adding one, fails the comparison.
        for (const WindowTexts::ConcurrencyChoice &choice : WindowTexts::concurrencyChoices()) {
            titles.append(choice.title);
            values.append(choice.value);
        }
        // The extra parentheses keep the preprocessor from splitting the braced list at its commas
        // into further macro arguments.
        QCOMPARE(titles,
                 (QStringList{"Auto (Recommended)", "1 job at a time", "2 concurrent jobs",
                              "4 concurrent jobs", "6 concurrent jobs", "8 concurrent jobs"}));
        QCOMPARE(values, (QList<int>{0, 1, 2, 4, 6, 8}));
    }

    // The type of the stored value decides, not its content: an empty text still shows the reset,
    // while a number does not.
    void resetToAutoOnlyWithStoredPath_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<bool>("shown");
        QTest::newRow("nothing stored") << QVariant() << false;
        QTest::newRow("a path") << QVariant(QStringLiteral("/opt/ffmpeg/bin/ffmpeg")) << true;
        QTest::newRow("an empty text") << QVariant(QString()) << true;
        QTest::newRow("a number") << QVariant(5) << false;
    }
    void resetToAutoOnlyWithStoredPath()
    {
        QFETCH(QVariant, stored);
        QFETCH(bool, shown);
        test::MemoryPreferenceStore preferences;
        // An invalid QVariant stands for no entry at all, so nothing is written and the store
        // stays empty for that row.
        if (stored.isValid())
            preferences.setValue(QStringLiteral("customFFmpegPath"), stored);
        QCOMPARE(WindowTexts::showsResetToAuto(preferences), shown);
    }

    void ffmpegPathText()
    {
        // Without an installation the text is a fixed phrase; with one it is the ffmpeg path as it
        // stands, not the version.
        QCOMPARE(WindowTexts::ffmpegPathText(std::nullopt), "Not detected");
        QCOMPARE(WindowTexts::ffmpegPathText(installation("FFmpeg 6", nullptr)), "/usr/bin/ffmpeg");
    }

    // The input is the text of an os-release file. The system's own ID is tried first, then the
    // names in ID_LIKE, and when neither is known the answer is the apt command.
    void installCommand_data()
    {
        QTest::addColumn<QString>("osRelease");
        QTest::addColumn<QString>("command");
        const QString apt = QStringLiteral("sudo apt install ffmpeg");
        const QString dnf = QStringLiteral("sudo dnf install ffmpeg");
        // VERSION_ID stands before ID here, so a search for "ID=" anywhere in the text would find
        // 12 instead of debian.
        QTest::newRow("debian")
            << "PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nVERSION_ID=\"12\"\n"
               "ID=debian\n"
            << apt;
        QTest::newRow("ubuntu") << "ID=ubuntu\nID_LIKE=debian\n" << apt;
        // ID_LIKE may hold several names, split by spaces within one pair of quotes, so the quotes
        // must go before the names are compared.
        QTest::newRow("mint, by its likeness") << "ID=linuxmint\nID_LIKE=\"ubuntu debian\"\n"
                                               << apt;
        QTest::newRow("fedora") << "ID=fedora\nVERSION_ID=40\n" << dnf;
        QTest::newRow("quoted rhel") << "ID=\"rhel\"\nID_LIKE=\"fedora\"\n" << dnf;
        QTest::newRow("centos, by its likeness") << "ID=\"centos\"\nID_LIKE=\"rhel fedora\"\n"
                                                 << dnf;
        QTest::newRow("arch") << "ID=arch\n"
                              << "sudo pacman -S ffmpeg";
        QTest::newRow("manjaro, by its likeness") << "ID=manjaro\nID_LIKE=arch\n"
                                                  << "sudo pacman -S ffmpeg";
        QTest::newRow("opensuse tumbleweed")
            << "ID=\"opensuse-tumbleweed\"\nID_LIKE=\"opensuse suse\"\n"
            << "sudo zypper install ffmpeg";
        // Single quotes are stripped just as double ones are, as both are valid in os-release.
        QTest::newRow("sles, single quotes") << "ID='sles'\nID_LIKE='suse'\n"
                                             << "sudo zypper install ffmpeg";
        QTest::newRow("alpine") << "ID=alpine\nVERSION_ID=3.20.0\n"
                                << "sudo apk add ffmpeg";
        // Taking ID_LIKE first would yield apt through debian; the expected dnf proves the order.
        QTest::newRow("the own id comes first") << "ID=fedora\nID_LIKE=debian\n" << dnf;
        QTest::newRow("PLATFORM_ID is not the id") << "PLATFORM_ID=\"platform:f40\"\nID=alpine\n"
                                                   << "sudo apk add ffmpeg";
        // An unknown ID without ID_LIKE and an empty text both end at the apt default, so the
        // command is never blank.
        QTest::newRow("unknown system") << "ID=gentoo\n" << apt;
        QTest::newRow("no file") << "" << apt;
    }
    void installCommand()
    {
        QFETCH(QString, osRelease);
        QFETCH(QString, command);
        QCOMPARE(WindowTexts::installCommand(osRelease), command);
    }

    void modeAndAppearanceNames()
    {
        QCOMPARE(WindowTexts::modeLabel(ConversionMode::videoToVideo), "Video → Video");
        QCOMPARE(WindowTexts::modeLabel(ConversionMode::videoToAudio), "Video → Audio");
        QCOMPARE(WindowTexts::modeLabel(ConversionMode::audioToAudio), "Audio → Audio");
        // The system mode reads "Auto" in the tooltip, so its text does not match the enumerator's
        // name.
        QCOMPARE(WindowTexts::appearanceTooltip(AppearanceMode::system), "Theme: Auto");
        QCOMPARE(WindowTexts::appearanceTooltip(AppearanceMode::light), "Theme: Light");
        QCOMPARE(WindowTexts::appearanceTooltip(AppearanceMode::dark), "Theme: Dark");
    }

    void addressTexts_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("label");
        QTest::newRow("bare host") << "https://pelko.app"
                                   << "pelko.app";
        QTest::newRow("www and a path") << "https://www.example.org/support?x=1"
                                        << "example.org";
        QTest::newRow("not an address") << "pelko"
                                        << "pelko";
    }
    void addressTexts()
    {
        QFETCH(QString, address);
        QFETCH(QString, label);
        QCOMPARE(WindowTexts::hostLabel(address), label);
        // The tooltip keeps the full address, scheme and query included, where the label shortens
        // it.
        QCOMPARE(WindowTexts::donateTooltip(address), "Support development at " + address);
    }

    void versionLine_data()
    {
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("line");
        QTest::newRow("project version") << "0.1.0"
                                         << "Version 0.1.0";
        // An empty version falls back to a fixed number, so the line does not end after the word
        // "Version".
        QTest::newRow("missing") << ""
                                 << "Version 1.5.1";
    }
    void versionLine()
    {
        QFETCH(QString, version);
        QFETCH(QString, line);
        QCOMPARE(WindowTexts::versionLine(version), line);
    }
};

PELKO_REGISTER_TEST(WindowTextsTest)
#include "tst_windowtexts.moc"
