#include "FakeExecutable.h"
#include "FakeMediaFramework.h"
#include "TestRegistry.h"
#include "ThumbnailImageProvider.h"
#include "UiFixture.h"
#include "WindowChecks.h"
#include "platform/desktop/PictureImage.h"

#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QScreen>
#include <QTest>

using namespace pelko;
using namespace pelko::uitest;

namespace {

QScreen *screenNamed(const QString &name)
{
    for (QScreen *screen : QGuiApplication::screens()) {
        if (screen->name() == name)
            return screen;
    }
    return nullptr;
}

} // namespace

// The queue's pictures are made for the pixels of the screen the window is on: sharp on a
// screen of twice the pixels the window moves to, and made again when it moves back.
class ThumbnailScaleTest : public QObject {
    Q_OBJECT

    std::unique_ptr<UiFixture> f;
    std::shared_ptr<test::FakeMediaFramework> m_framework;
    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<QQuickWindow> m_window;

    // The row's picture as the provider serves it to the row.
    [[nodiscard]] QSize shownSize() const
    {
        const QueueThumbnail thumbnail =
            f->state->queue().thumbnails().value(f->state->queue().files().first().id);
        return thumbnail.picture().size();
    }

    // Where a user drops the window: inside the screen, which then holds it.
    void moveTo(QScreen *screen)
    {
        const QRect area = screen->availableGeometry();
        m_window->setGeometry(QRect(area.topLeft() + QPoint(20, 20), QSize(900, 600)));
        QTRY_COMPARE(m_window->screen(), screen);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(screenNamed(QStringLiteral("hidpi")) &&
                     screenNamed(QStringLiteral("hidpi"))->devicePixelRatio() == 2.0,
                 "the tests' main sets up a screen of twice the pixels");
    }
    void init()
    {
        f = std::make_unique<UiFixture>();
        m_framework = std::make_shared<test::FakeMediaFramework>();
        // As the framework makes them: within the box it is asked for.
        QImage frame(240, 135, QImage::Format_RGB32);
        frame.fill(Qt::darkCyan);
        m_framework->frame = pictureOf(frame);
        m_framework->framePositions = {1.0, 0.0};
        f->probe = std::make_unique<MediaProbeService>(m_framework);
        f->writeFFmpeg(f->ffmpegCandidate());
        f->start();
        f->locate();
        m_engine = std::make_unique<QQmlEngine>();
        m_engine->addImageProvider(QLatin1String(ThumbnailImageProvider::providerId),
                                   new ThumbnailImageProvider(f->state->queue()));
        m_window.reset(createMainWindow(*m_engine, f->controller.get()));
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        moveTo(QGuiApplication::primaryScreen());
    }
    void cleanup()
    {
        m_window.reset();
        m_engine.reset();
        f.reset();
    }

    void picturesFollowTheScreensScale()
    {
        const QString clip = f->dir.filePath(QStringLiteral("clip.mp4"));
        test::writeFile(clip, "not really media");
        QCoro::waitFor(f->state->addFiles({clip}));
        QCoro::waitFor(f->state->queue().waitForProbing());
        // 16:9 covering the row's tile of 64x42.
        QCOMPARE(shownSize(), QSize(74, 42));

        moveTo(screenNamed(QStringLiteral("hidpi")));
        QTRY_COMPARE(shownSize(), QSize(149, 84));
        QTRY_VERIFY(!saveScreenshot(m_window.get(), QStringLiteral("queue-hidpi")).isNull());

        moveTo(QGuiApplication::primaryScreen());
        QTRY_COMPARE(shownSize(), QSize(74, 42));
    }
};

PELKO_REGISTER_TEST(ThumbnailScaleTest)
#include "tst_thumbnailscale.moc"
