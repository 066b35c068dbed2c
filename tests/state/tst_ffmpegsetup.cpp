/*
 * Tests how FFmpegSetup finds an FFmpeg binary and which formats and codecs it then offers. Tests
 * write fake ffmpeg executables into a temporary folder, build a setup that looks there with
 * makeSetup, and wait for refresh to finish. The folder lives as long as the test object and is
 * not emptied between tests, so a binary written by one test is still there for the next. The
 * stored preferences, by contrast, are cleared before each test.
 */
#include "FakeExecutable.h"
#include "HeldThreadPool.h"
#include "MemoryPreferenceStore.h"
#include "StateFixtures.h"
#include "TestRegistry.h"
#include "state/FFmpegSetup.h"

#include <QCoroTask>
#include <QTemporaryDir>
#include <QTest>

using namespace pelko;
using namespace pelko::test;

class FFmpegSetupTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    MemoryPreferenceStore m_preferences;

    [[nodiscard]] QString path(const QString &relative) const { return m_dir.filePath(relative); }

    // Finds only what a test puts at bin/ffmpeg, or the user's own binary.
    std::unique_ptr<FFmpegSetup> makeSetup()
    {
        return std::make_unique<FFmpegSetup>(m_preferences,
                                             candidateSearchPaths(QDir(m_dir.path())));
    }

private Q_SLOTS:
    // QTest calls this before each test function. Without it, the path stored by
    // customBinaryComesFirst would still be set when newerSearchSupersedesARunningOne starts its
    // automatic search.
    void init() { m_preferences.values.clear(); }

    void availabilityFollowsTheEncoders()
    {
        FFmpegInstallation installation;
        // With libx265 as the one capability set, 4 of the 9 formats remain: the two HEVC ones,
        // plus gif and remuxMP4, which are offered without it.
        installation.capabilities.hasLibx265 = true;
        const QList<VideoFormat> formats = FFmpegSetup::availableVideoFormats(installation);
        QCOMPARE(formats, QList<VideoFormat>({VideoFormat::mp4HEVC, VideoFormat::mkvHEVC,
                                              VideoFormat::gif, VideoFormat::remuxMP4}));
        QCOMPARE(FFmpegSetup::availableAudioCodecs(installation),
                 QList<AudioCodec>({AudioCodec::aac, AudioCodec::alac, AudioCodec::wav,
                                    AudioCodec::aiff, AudioCodec::vorbis}));
        // Having no installation does not mean an empty choice: the lists are longer than above, 9
        // formats against 4 and 10 codecs against 5.
        QCOMPARE(FFmpegSetup::availableVideoFormats(std::nullopt).size(), 9);
        QCOMPARE(FFmpegSetup::availableAudioCodecs(std::nullopt).size(), 10);
    }

    void searchFindsAndReportsTheInstallation()
    {
        const auto setup = makeSetup();
        // A new setup already reports a search before refresh is called, so a missing installation
        // is not yet a result. The first refresh must find nothing, which holds because QTest runs
        // slots in the order they are declared and no earlier one writes bin/ffmpeg.
        QVERIFY(setup->isSearching());
        QCoro::waitFor(setup->refresh());
        QVERIFY(!setup->isSearching());
        QVERIFY(!setup->installation());

        writeFakeFFmpeg(path(QStringLiteral("bin/ffmpeg")), QStringLiteral("ffmpeg version 6.0"),
                        QStringLiteral(" V....D libx265 HEVC\n A....D flac FLAC"));
        QList<bool> searching;
        // Connected after the first refresh, so the list holds just the changes made by the
        // second.
        connect(setup.get(), &FFmpegSetup::isSearchingChanged, this,
                [&] { searching.append(setup->isSearching()); });
        QCoro::waitFor(setup->refresh());
        QCOMPARE(searching, QList<bool>({true, false}));
        QVERIFY(setup->installation());
        QCOMPARE(setup->installation()->ffmpegPath, path(QStringLiteral("bin/ffmpeg")));
        QVERIFY(setup->availableAudioCodecs().contains(AudioCodec::flac));
        QVERIFY(!setup->availableAudioCodecs().contains(AudioCodec::mp3));
    }

    // The window's painting waits for its helpers on Qt's global pool: a search that ran
    // there (seconds, when the encoders are read afresh) would stall the first frames.
    void searchLeavesQtsPoolToThePainting()
    {
        writeFakeFFmpeg(path(QStringLiteral("bin/ffmpeg")), QStringLiteral("ffmpeg version 6.0"),
                        QStringLiteral(" A....D flac FLAC"));
        const auto setup = makeSetup();
        const HeldThreadPool held;
        QCoro::Task<> refreshing = setup->refresh();
        // QTRY_VERIFY runs the event loop and gives up after a time limit, so a stuck search fails
        // here, where QCoro::waitFor would wait without end.
        QTRY_VERIFY(!setup->isSearching());
        QVERIFY(setup->installation());
        QCoro::waitFor(std::move(refreshing));
    }

    // The binary the user picked wins over the ones found on the system.
    void customBinaryComesFirst()
    {
        writeFakeFFmpeg(path(QStringLiteral("bin/ffmpeg")), QStringLiteral("ffmpeg version 6.0"),
                        QStringLiteral(" A....D flac FLAC"));
        // The two fakes offer different encoders, so the codec list as well as the path tells
        // which one was read.
        const QString own = writeFakeFFmpeg(path(QStringLiteral("own/ffmpeg")),
                                            QStringLiteral("ffmpeg version 7.1"),
                                            QStringLiteral(" A....D libmp3lame MP3"));
        const auto setup = makeSetup();
        setup->setCustomBinary(own);
        // Compared before refresh runs: setting the binary stores the path without needing a
        // search.
        QCOMPARE(m_preferences.values.value(QLatin1String(FFmpegLocator::customPathKey)),
                 QVariant(own));
        QCoro::waitFor(setup->refresh());
        QVERIFY(setup->installation());
        QCOMPARE(setup->installation()->ffmpegPath, own);
        QVERIFY(setup->availableAudioCodecs().contains(AudioCodec::mp3));
    }

    // A slow search of the system must not replace the binary the user picked meanwhile:
    // the search started last decides, and both callers see its answer.
    void newerSearchSupersedesARunningOne()
    {
        // The one-second delay on -version keeps the automatic search busy while the custom binary
        // is set and the second search starts.
        writeFakeExecutable(path(QStringLiteral("bin/ffmpeg")),
                            QStringLiteral("case \"$1\" in\n"
                                           "  -version) sleep 1; echo 'ffmpeg version 6.0' ;;\n"
                                           "  -hide_banner) echo ' A....D flac FLAC' ;;\n"
                                           "esac\n"));
        const QString own = writeFakeFFmpeg(path(QStringLiteral("own/ffmpeg")),
                                            QStringLiteral("ffmpeg version 7.1"),
                                            QStringLiteral(" A....D libmp3lame MP3"));
        const auto setup = makeSetup();
        // A QCoro task starts running when it is called, not when it is awaited, so this search is
        // under way before the custom path is stored.
        QCoro::Task<> automatic = setup->refresh();
        setup->setCustomBinary(own);
        QCoro::Task<> picked = setup->refresh();
        QCoro::waitFor(std::move(picked));
        QCOMPARE(setup->installation()->ffmpegPath, own);
        // Waiting for the older search as well gives its late answer the chance to replace the
        // result, which must still be the picked binary.
        QCoro::waitFor(std::move(automatic));
        QVERIFY(!setup->isSearching());
        QVERIFY(setup->installation());
        QCOMPARE(setup->installation()->ffmpegPath, own);
    }
};

// The class uses Q_OBJECT inside a .cpp file, so its generated .moc has to be included after it.
// QTest finds the private slots through that meta-object.
PELKO_REGISTER_TEST(FFmpegSetupTest)
#include "tst_ffmpegsetup.moc"
