#include "InspectorController.h"
#include "TestRegistry.h"
#include "UiFixture.h"
#include "WindowChecks.h"

#include <QFile>
#include <QSignalSpy>
#include <QTest>

using namespace pelko;
using namespace pelko::uitest;

namespace {

using Change = std::function<void(UiFixture &)>;

// Sets one field of the state's settings, as a control elsewhere in the window would.
template <typename T> void set(UiFixture &f, T ConversionSettings::*field, T value)
{
    ConversionSettings settings = f.state->userSettings().settings();
    settings.*field = value;
    f.state->setSettings(settings);
}

} // namespace

Q_DECLARE_METATYPE(Change)

// The sidebar's cards each say once per turn of the event loop that what they show changed,
// however many changes came in it, and only when it did.
class CardPresentersTest : public QObject {
    Q_OBJECT

    std::unique_ptr<UiFixture> f;

    [[nodiscard]] QList<CardPresenter *> cards() const
    {
        InspectorController *inspector = f->controller->inspector();
        return {inspector->video(), inspector->audio(), inspector->destination(),
                inspector->footer()};
    }

    [[nodiscard]] static QList<int> counts(const std::vector<std::unique_ptr<QSignalSpy>> &spies)
    {
        QList<int> counts;
        for (const auto &spy : spies)
            counts.append(static_cast<int>(spy->count()));
        return counts;
    }

    [[nodiscard]] std::vector<std::unique_ptr<QSignalSpy>> watchCards() const
    {
        std::vector<std::unique_ptr<QSignalSpy>> spies;
        for (CardPresenter *card : cards())
            spies.push_back(std::make_unique<QSignalSpy>(card, &CardPresenter::changed));
        return spies;
    }

private Q_SLOTS:
    void init()
    {
        f = std::make_unique<UiFixture>();
        f->writeFFmpeg(f->ffmpegCandidate());
        f->start();
        f->locate();
        finishTurn();
    }
    void cleanup() { f.reset(); }

    // Counts of the video, audio, destination and footer cards' signals for changes made
    // from outside the sidebar, all in one turn.
    void cardsChangeOncePerTurn_data()
    {
        QTest::addColumn<Change>("change");
        QTest::addColumn<QList<int>>("expected");
        QTest::newRow("three video settings") << Change([](UiFixture &f) {
            set(f, &ConversionSettings::videoQuality, VideoQualityTier::compact);
            set(f, &ConversionSettings::videoResolution, VideoResolution::hd720);
            set(f, &ConversionSettings::videoFrameRate, VideoFrameRate::fps24);
        }) << QList<int>{1, 0, 0, 1};
        QTest::newRow("video settings the summary leaves out") << Change([](UiFixture &f) {
            set(f, &ConversionSettings::videoFrameRate, VideoFrameRate::fps30);
            set(f, &ConversionSettings::tracks, TrackSelection::all);
        }) << QList<int>{1, 0, 0, 0};
        QTest::newRow("audio settings in the video mode") << Change([](UiFixture &f) {
            set(f, &ConversionSettings::audioSampleRate, AudioSampleRate::hz48000);
            set(f, &ConversionSettings::audioChannels, AudioChannelMode::mono);
        }) << QList<int>{0, 1, 0, 0};
        QTest::newRow("the metadata switch of both cards")
            << Change([](UiFixture &f) { set(f, &ConversionSettings::keepMetadata, false); })
            << QList<int>{1, 1, 0, 0};
        QTest::newRow("a change undone in the turn") << Change([](UiFixture &f) {
            set(f, &ConversionSettings::videoQuality, VideoQualityTier::compact);
            set(f, &ConversionSettings::videoQuality, VideoQualityTier::high);
        }) << QList<int>{0, 0, 0, 0};
        QTest::newRow("the destination and its folder") << Change([](UiFixture &f) {
            f.state->setCustomDestinationURL(f.dir.path());
            f.state->setDestinationMode(DestinationMode::customFolder);
        }) << QList<int>{0, 0, 1, 0};
        QTest::newRow("the mode") << Change([](UiFixture &f) {
            f.state->switchMode(ConversionMode::audioToAudio);
        }) << QList<int>{1, 1, 0, 1};
    }
    void cardsChangeOncePerTurn()
    {
        QFETCH(Change, change);
        QFETCH(QList<int>, expected);
        const std::vector<std::unique_ptr<QSignalSpy>> spies = watchCards();
        change(*f);
        QCOMPARE(counts(spies), QList<int>({0, 0, 0, 0}));
        finishTurn();
        QCOMPARE(counts(spies), expected);
        // Nothing more comes in the turns after.
        QCoreApplication::processEvents();
        QCOMPARE(counts(spies), expected);
    }

    // A choice made on a card shows on it at once, so that a picker's next key steps on from
    // it; the other cards it concerns follow at the end of the turn.
    void ownChoiceShowsAtOnce()
    {
        VideoCardPresenter &video = *f->controller->inspector()->video();
        const std::vector<std::unique_ptr<QSignalSpy>> spies = watchCards();
        const QString quality = QStringLiteral("videoQuality");
        video.choose(quality, 3);
        QCOMPARE(f->state->userSettings().settings().videoQuality, VideoQualityTier::compact);
        QCOMPARE(video.chosen().value(quality).toInt(), 3);
        QCOMPARE(counts(spies), QList<int>({1, 0, 0, 0}));
        finishTurn();
        QCOMPARE(counts(spies), QList<int>({1, 0, 0, 1}));

        f->controller->inspector()->audio()->turn(QStringLiteral("keepMetadata"), false);
        QVERIFY(!f->state->userSettings().settings().keepMetadata);
        QCOMPARE(counts(spies), QList<int>({1, 1, 0, 1}));
        finishTurn();
        QCOMPARE(counts(spies), QList<int>({2, 1, 0, 1}));

        f->controller->inspector()->destination()->choose(1);
        QCOMPARE(f->state->userSettings().destinationMode(), DestinationMode::sameAsSource);
        QCOMPARE(counts(spies), QList<int>({2, 1, 1, 1}));

        // A header, a place beyond the list or a setting the card does not offer writes
        // nothing and says nothing.
        const ConversionSettings before = f->state->userSettings().settings();
        video.choose(QStringLiteral("videoFormat"), 0);
        video.choose(quality, 4);
        video.choose(QStringLiteral("audioQuality"), 1);
        video.turn(QStringLiteral("mode"), true);
        QCOMPARE(f->state->userSettings().settings(), before);
        finishTurn();
        QCOMPARE(counts(spies), QList<int>({2, 1, 1, 1}));
    }

    // The footer's button does what it shows, and shows what it did at once: pressed twice in
    // one turn, it starts a batch and then cancels it.
    void footerShowsItsActionAtOnce()
    {
        const QString source = f->dir.filePath(QStringLiteral("a.mov"));
        QFile file(source);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write("not really media") > 0);
        file.close();
        QCoro::waitFor(f->state->addFiles({source}));
        QCoro::waitFor(f->state->queue().waitForProbing());
        f->state->setDestinationMode(DestinationMode::sameAsSource);
        finishTurn();
        FooterPresenter &footer = *f->controller->inspector()->footer();
        QCOMPARE(footer.title(), QStringLiteral("Convert 1 Video"));
        QVERIFY(footer.enabled());

        QSignalSpy finished(&f->state->batch(), &BatchLauncher::batchFinished);
        footer.act();
        QVERIFY(footer.cancels());
        QCOMPARE(footer.title(), QStringLiteral("Cancel Conversion"));
        footer.act();
        QVERIFY(!footer.cancels());
        QVERIFY(finished.wait());
        QVERIFY(f->state->batch().engine().jobs().isEmpty());
    }
};

PELKO_REGISTER_TEST(CardPresentersTest)
#include "tst_cardpresenters.moc"
