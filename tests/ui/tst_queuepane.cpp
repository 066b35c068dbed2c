#include "AppTheme.h"
#include "FakeExecutable.h"
#include "QueueController.h"
#include "TestRegistry.h"
#include "ThumbnailImageProvider.h"
#include "UiFixture.h"
#include "WindowChecks.h"
#include "platform/desktop/PictureImage.h"
#include "state/SessionJournal.h"

#include <QAccessible>
#include <QDir>
#include <QMimeData>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

using namespace pelko;
using namespace pelko::uitest;

namespace {

// Facts by file name, as a probe would find them: "song" files are audio, "unknown" ones
// have no duration, "nothumb" ones give no picture.
class NamedMediaFramework final : public MediaFramework {
public:
    // The whole path is searched, so a folder name containing one of the words counts as well.
    // "song" is tested first and returns early, which means such a file has no video track
    // whatever else its name says.
    [[nodiscard]] MediaAssetInfo probe(const QString &path, const ReadBudget & = {}) const override
    {
        MediaAssetInfo info;
        info.tracksLoaded = true;
        if (path.contains(QLatin1String("song"))) {
            // 185.4 seconds is 3 minutes and 5 seconds, the "03:05" that audioRows() looks for.
            info.duration = 185.4;
            info.tracks = {{MediaAssetInfo::TrackType::audio, {}, {}, {}}};
            return info;
        }
        // For "unknown" files the duration keeps its initial value, while both tracks are still
        // reported, so the file counts as a video with no length to measure progress against.
        if (!path.contains(QLatin1String("unknown")))
            info.duration = 83.2;
        // One video and one audio track, the plain case. A file with more streams is made in
        // wholeMediaRow() through a fake ffprobe instead.
        info.tracks = {{MediaAssetInfo::TrackType::video, 1920, 1080, 29.97},
                       {MediaAssetInfo::TrackType::audio, {}, {}, {}}};
        return info;
    }

    // The requested time is ignored: a file gives the same picture at any position, which keeps
    // screenshots repeatable.
    [[nodiscard]] std::optional<Picture> frameAt(const QString &path, double, QSize maxSize,
                                                 const ReadBudget & = {}) const override
    {
        if (path.contains(QLatin1String("nothumb")))
            return std::nullopt;
        // boundedTo() takes the smaller value of each side separately, so a limit of 100 by 400
        // gives 100 by 180. The proportions are not kept.
        QImage frame(maxSize.boundedTo(QSize(320, 180)), QImage::Format_RGB32);
        // Paints a hue ramp from left to right. At a width of 320 the hue runs from 0 to 319 * 300
        // / 320 = 299 in whole numbers, so the two ends stay distinct instead of meeting again in
        // red at 360.
        for (int y = 0; y < frame.height(); ++y) {
            for (int x = 0; x < frame.width(); ++x)
                frame.setPixelColor(x, y, QColor::fromHsv((x * 300 / frame.width()), 160, 200));
        }
        return pictureOf(frame);
    }
};

// An ffmpeg stand-in that behaves by input name: "done-small" and "done-large" write an
// output smaller and larger than their 1000-byte input, "failed" fails with a long
// message, anything else reports progress and then hangs until stopped. It makes no
// thumbnails: those come from the media framework.
const QString fakeFFmpeg = QStringLiteral(
    "case \"$1\" in\n"
    "  -version) echo 'ffmpeg version 6.1.1'; exit 0;;\n"
    "  -hide_banner) printf ' V....D libx264 H.264\\n A....D aac AAC\\n'; exit 0;;\n"
    "esac\n"
    "prev=; for a; do [ \"$prev\" = -i ] && in=$a; prev=$a; out=$a; done\n"
    "[ \"$out\" = pipe:1 ] && exit 1\n"
    "case \"$in\" in\n"
    "  *done-small*) head -c 400 /dev/zero > \"$out\"; printf 'progress=end\\n';;\n"
    "  *done-large*) head -c 3000 /dev/zero > \"$out\"; printf 'progress=end\\n';;\n"
    "  *failed*) echo 'Error initializing output stream 0:0 -- Error while opening encoder "
    "for output stream #0:0 - maybe incorrect parameters such as bit_rate, rate, width or "
    "height' >&2; exit 1;;\n"
    "  *) printf 'out_time_us=31000000\\nspeed=1.8x\\nprogress=continue\\n'; exec sleep 600;;\n"
    "esac\n");

} // namespace

// The queue pane in the real window, off screen: drops, the empty drop zone, rows in
// every state, the notice and the summary banner. Pictures go to the screenshots folder.
class QueuePaneTest : public QObject {
    Q_OBJECT

    std::unique_ptr<UiFixture> f;
    // Declared between the fixture and the window: members are destroyed in reverse, so even
    // without cleanup() the window would go first, then the engine, then the fixture.
    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<QQuickWindow> m_window;

    // Asks the fixture's appearance rather than the test's scheme, so themed() gives the colours
    // of the look that is in force at the time of the call.
    [[nodiscard]] bool dark() const { return f->appearance.isDark(); }
    [[nodiscard]] QColor themed(ThemeColor color) const { return AppTheme::color(color, dark()); }
    // Goes through the controller, so it is for use after open(), which starts the fixture.
    [[nodiscard]] QueueController &queue() const { return *f->controller->queue(); }

    // The working layout in `scheme`, with an ffmpeg that behaves as `fakeFFmpeg` says.
    QQuickWindow *open(const QString &scheme = QStringLiteral("light"), QSize size = {980, 660})
    {
        // The probe service and the ffmpeg script are put in place before start() and locate().
        // Were they set later, the state could already have been started without them.
        f->probe = std::make_unique<MediaProbeService>(std::make_shared<NamedMediaFramework>());
        // The script takes its last argument as the output and the word after -i as the input. It
        // also answers -version and the -hide_banner listing, so that it can pass for a working
        // installation.
        test::writeFakeExecutable(f->ffmpegCandidate(), fakeFFmpeg);
        f->start();
        // Only the exact word "dark" chooses the dark look; any other scheme gives the light one.
        f->controller->setAppearanceMode(lookOf(scheme == QLatin1String("dark")));
        f->locate();
        m_engine = std::make_unique<QQmlEngine>();
        // The engine takes ownership of the provider, hence the bare new. The provider is built on
        // the queue of f->state, which is why the engine has to be gone before the fixture.
        m_engine->addImageProvider(QLatin1String(ThumbnailImageProvider::providerId),
                                   new ThumbnailImageProvider(f->state->queue()));
        m_window.reset(createMainWindow(*m_engine, f->controller.get()));
        m_window->resize(size);
        // The QVERIFY macros return without a value and cannot be used in a function that returns
        // a window, so a window that fails to appear ends the whole run here.
        if (!QTest::qWaitForWindowExposed(m_window.get()))
            qFatal("the main window did not appear");
        return m_window.get();
    }

    // Looks among the window's QObject descendants and gives null when no object has both the name
    // and the type. Many callers use the result directly, so it suits items that exist as long as
    // the window does. Items made by a delegate are looked for with visualTree() instead.
    template <typename T = QQuickItem> T *find(const char *name) const
    {
        return m_window->findChild<T *>(QLatin1String(name));
    }

    // A missing item, a hidden one and one with no text all give an empty string. summaryBanner()
    // uses this to expect no output or failure text, but a check for emptiness cannot tell the
    // three apart.
    [[nodiscard]] QString text(const char *name) const
    {
        QQuickItem *item = find(name);
        return item && item->isVisible() ? item->property("text").toString() : QString();
    }

    // Makes the parent folders and replaces a file already there. The 1000 bytes of the default
    // are what the size checks build on: "done-small" writes 400, shown as -60%. The content is no
    // real media, since the facts come from the name.
    QString writeMedia(const QString &relative, qsizetype bytes = 1000) const
    {
        const QString file = f->dir.filePath(relative);
        QDir().mkpath(QFileInfo(file).path());
        QFile out(file);
        if (!out.open(QIODevice::WriteOnly))
            qFatal("cannot write %s", qPrintable(file));
        out.write(QByteArray(bytes, 'x'));
        return file;
    }

    // Returns once intake and probing have both finished; waitFor() keeps the event loop running
    // meanwhile. The items in the window may follow a little later, so callers still wait for what
    // they expect to see.
    void addFiles(const QStringList &files) const
    {
        QCoro::waitFor(f->state->addFiles(files));
        QCoro::waitFor(f->state->queue().waitForProbing());
    }

    void setConcurrency(int jobs) const
    {
        // The settings are set as a whole, so the current ones are copied and one field is
        // changed; starting from a new ConversionSettings would reset the others.
        ConversionSettings settings = f->state->userSettings().settings();
        settings.maxConcurrentJobs = jobs;
        f->state->setSettings(settings);
    }

    void startBatch() const
    {
        f->state->launchBatch(f->dir.filePath(QStringLiteral("out")),
                              *f->state->ffmpeg().installation());
    }

    QImage save(const QString &name) const { return saveScreenshot(m_window.get(), name); }

    // Takes a point in scene units and reads the picture in device pixels. At a ratio of 2 the
    // point (40.5, 10) reads pixel (81, 20). The point must lie within the window.
    static QColor colorAt(const QImage &image, QPointF point)
    {
        return image.pixelColor(qRound(point.x() * image.devicePixelRatio()),
                                qRound(point.y() * image.devicePixelRatio()));
    }

    // Turns a point in the named item's own coordinates into one for colorAt(), or for an event
    // sent to the window. The item has to exist.
    [[nodiscard]] QPointF sceneOf(const char *name, QPointF local) const
    {
        return find(name)->mapToScene(local);
    }

    // Sends a drag with `mime` over the pane's middle; true when the window takes it.
    bool dragOver(QMimeData *mime) const
    {
        // The events go straight to the window by sendEvent(), which returns after they are
        // handled, so the accepted flag can be read at once. The drag is left hanging over the
        // pane: a caller ends it with leave() or goes on to a drop.
        const QPoint at = sceneOf("dropQueuePane", {200, 300}).toPoint();
        QDragEnterEvent enter(at, Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(m_window.get(), &enter);
        QDragMoveEvent move(at, Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(m_window.get(), &move);
        // The answer is that of the move, not of the enter before it.
        return move.isAccepted();
    }

    // Drags first, since a drop arrives only after a drag has entered. The drop is sent even when
    // the drag was refused, but the result is true only if both were accepted.
    bool dropOn(QMimeData *mime) const
    {
        const bool taken = dragOver(mime);
        QDropEvent drop(sceneOf("dropQueuePane", {200, 300}), Qt::CopyAction, mime, Qt::LeftButton,
                        Qt::NoModifier);
        QCoreApplication::sendEvent(m_window.get(), &drop);
        return taken && drop.isAccepted();
    }

    // Ends the drag begun by dragOver(), so that the pane goes back to its normal look before the
    // next check or drag.
    void leave() const
    {
        QDragLeaveEvent leave;
        QCoreApplication::sendEvent(m_window.get(), &leave);
    }

    // Every control and every text that tells the state has a name for assistive tools.
    void verifyAccessibleNames() const
    {
        const QString unnamed = unnamedControl(m_window.get(), {QAccessible::Button});
        // A failure here returns from this helper only. The calling test is marked as failed but
        // carries on with its next line.
        QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed));
    }

    // Presses the first control of that name as an assistive tool would; false, with the
    // test failed, when there is none.
    bool press(const QString &name) const
    {
        for (QAccessibleInterface *item :
             accessibleTree(QAccessible::queryAccessibleInterface(m_window.get()))) {
            if (item->text(QAccessible::Name) == name) {
                item->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
                return true;
            }
        }
        // qFail() records the failure without leaving the test, so callers return when this
        // function gives false; otherwise they would wait for the effect of a press that did not
        // happen.
        QTest::qFail(qPrintable(QStringLiteral("no control named ") + name), __FILE__, __LINE__);
        return false;
    }

    // Names come in tree order, with items marked invisible left out. Repeated names are kept, and
    // alreadyConvertedNotice() counts on that to find one text in two places.
    [[nodiscard]] QStringList accessibleNames() const
    {
        QStringList names;
        for (QAccessibleInterface *item :
             accessibleTree(QAccessible::queryAccessibleInterface(m_window.get()))) {
            if (!item->state().invisible)
                names.append(item->text(QAccessible::Name));
        }
        return names;
    }

    // The item's area in the window's picture, in its pixels.
    static QRect pixelRect(const QQuickItem *item, qreal devicePixelRatio)
    {
        // Scales the item's scene rectangle to the picture and rounds it outwards, so pixels the
        // item covers only in part belong to it. From 10.4 with a height of 20, the area takes in
        // pixel rows 10 to 30.
        const QRectF scene = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
        return QRectF(scene.topLeft() * devicePixelRatio, scene.size() * devicePixelRatio)
            .toAlignedRect();
    }

    // Every row the list has made shows its picture.
    [[nodiscard]] bool picturesShown() const
    {
        // Compares two counts over the drawn tree: visible rows, known by their fileId property,
        // and visible thumbnails that are ready. One row without a ready picture keeps this false,
        // so it does not suit lists with "nothumb" files.
        int rows = 0;
        int pictures = 0;
        for (QQuickItem *item : visualTree(find("queueRows"))) {
            if (!item->isVisible())
                continue;
            if (item->property("fileId").isValid())
                ++rows;
            else if (item->objectName() == QLatin1String("thumbnailImage") &&
                     item->property("status").toInt() == 1) // Image.Ready
                ++pictures;
        }
        // Without the check for at least one row, a list that has not made its rows yet would pass
        // as 0 of 0.
        return rows > 0 && pictures == rows;
    }

    // The rows the list shows, in its content's order.
    [[nodiscard]] QList<QQuickItem *> shownRows() const
    {
        // The content item can have children that are not rows, so those without a fileId are
        // passed over.
        QList<QQuickItem *> rows;
        for (QQuickItem *item :
             find("queueRows")->property("contentItem").value<QQuickItem *>()->childItems()) {
            if (item->isVisible() && item->property("fileId").isValid())
                rows.append(item);
        }
        // The order of child items says nothing about their place in the list, as rows come and go
        // while it scrolls. Sorting by y makes neighbours in the result neighbours on screen,
        // which the step in scrollToBottomEdge() needs.
        std::sort(rows.begin(), rows.end(),
                  [](const QQuickItem *a, const QQuickItem *b) { return a->y() < b->y(); });
        return rows;
    }

    // Scrolls the list so that its bottom edge shows the top `shown` pixels of a row, with
    // rows scrolled out above, and waits for that row and the pictures of every row shown.
    // False, with the test failed, where it cannot.
    bool scrollToBottomEdge(qreal shown) const
    {
        auto *list = find("queueRows");
        const QList<QQuickItem *> rows = shownRows();
        // Two rows are needed to measure the distance from one row's top to the next.
        if (rows.size() < 2) {
            QTest::qFail("the list shows fewer than two rows", __FILE__, __LINE__);
            return false;
        }
        // Row height plus spacing. Taking it from the first pair assumes that the rows are equally
        // tall.
        const qreal step = rows[1]->y() - rows[0]->y();
        const qreal height = list->height();
        // Rows that changed height move the content's origin.
        const qreal origin = list->property("originY").toReal();
        // Picks a row far enough down and puts its top `shown` pixels above the viewport's bottom.
        // With origin 0, height 460, a step of 60 and 4 shown: 456 / 60 rounds up to 8, plus 2 is
        // row 10 with its top at 600, so contentY is 600 + 4 - 460 = 144. The 2 added means that
        // at least two full steps are scrolled out above.
        const qreal contentY =
            origin + (std::ceil((height - shown) / step) + 2) * step + shown - height;
        // The viewport's bottom may not pass the end of the content, as no row would be there to
        // cut. A failure here means the test needs more files or a smaller window.
        if (contentY + height > origin + list->property("contentHeight").toReal()) {
            QTest::qFail("the list cannot scroll so far", __FILE__, __LINE__);
            return false;
        }
        list->setProperty("contentY", contentY);
        // Reads the rows anew on each try, because the list makes and drops rows as it scrolls and
        // the ones found above may no longer be shown. Row positions and contentY share the
        // content's coordinates: in the example 600 + 4 equals 144 + 460.
        const auto cutRow = [&] {
            const QList<QQuickItem *> now = shownRows();
            return std::any_of(now.cbegin(), now.cend(), [&](const QQuickItem *row) {
                return qFuzzyCompare(row->y() + shown, contentY + height);
            });
        };
        // Both conditions have to hold in the same try, so a screenshot taken next has the cut row
        // in place and its picture loaded.
        if (!QTest::qWaitFor([&] { return cutRow() && picturesShown(); })) {
            QTest::qFail("no row is cut by the list's bottom edge", __FILE__, __LINE__);
            return false;
        }
        return true;
    }

    // The pixels of `image` that differ from `reference` inside `area` and outside `except`:
    // how many, and the first.
    static QByteArray differences(const QImage &image, const QImage &reference, const QRect &area,
                                  const QRect &except = {})
    {
        // Compares exact pixel values, with no tolerance. Areas are in device pixels, as
        // pixelRect() gives them, and must lie within both pictures.
        qsizetype count = 0;
        QString first;
        for (int y = area.top(); y <= area.bottom(); ++y) {
            for (int x = area.left(); x <= area.right(); ++x) {
                // The default `except` is an empty rectangle, which contains no point, so nothing
                // is left out then.
                if (except.contains(x, y) || image.pixel(x, y) == reference.pixel(x, y))
                    continue;
                // Counting goes on after the first difference, but only that one is described: its
                // place, the colour found and the colour expected.
                if (count++ == 0)
                    first =
                        QStringLiteral("(%1, %2) %3 instead of %4")
                            .arg(x)
                            .arg(y)
                            .arg(image.pixelColor(x, y).name(), reference.pixelColor(x, y).name());
            }
        }
        // Empty means equal. Otherwise the text is in a form that QVERIFY2 can print directly
        // through constData().
        return count == 0 ? QByteArray()
                          : QStringLiteral("%1 pixels differ, first at %2")
                                .arg(count)
                                .arg(first)
                                .toLatin1();
    }

    // Each look at the smallest window and the one it opens with, its list's bottom edge
    // showing only the top edge of a row's card or cutting the row through its picture.
    static void addEdgeCases()
    {
        // Two schemes, two sizes and two cuts make eight rows. Their tags, such as
        // "light-880x580-card-edge", also go into the names of the screenshots, so they have to
        // stay unique and fit for a file name.
        QTest::addColumn<QString>("scheme");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<qreal>("shown");
        for (const QString scheme : {"light", "dark"}) {
            for (const QSize size : {QSize(880, 580), QSize(980, 660)}) {
                // The value is written 4.0 and not 4 because test data must have exactly the type
                // of its column, here qreal.
                QTest::addRow("%s-%dx%d-card-edge", qPrintable(scheme), size.width(), size.height())
                    << scheme << size << 4.0;
                QTest::addRow("%s-%dx%d-picture", qPrintable(scheme), size.width(), size.height())
                    << scheme << size << 31.0;
            }
        }
    }

    static void addSchemes()
    {
        // For tests whose only variable is the look; they fetch the column by the name "scheme".
        QTest::addColumn<QString>("scheme");
        QTest::newRow("light") << "light";
        QTest::newRow("dark") << "dark";
    }

private Q_SLOTS:
    // Runs before every data row, not just every test function, so rows share no files, settings
    // or queue.
    void init() { f = std::make_unique<UiFixture>(); }
    void cleanup()
    {
        // Runs after failed rows too. The window goes before the engine it was created with, and
        // both go before the fixture, whose controller and state they use.
        m_window.reset();
        m_engine.reset();
        f.reset();
    }

    // Items are written "file:" plus a name in the test's folder, "remote:" plus a file on
    // another host, or a URL of any other kind.
    void dropsThroughTheWindow_data()
    {
        // Data functions run before init(), when there is no fixture and no folder yet. The items
        // are therefore kept as prefixed words, which the test turns into URLs.
        QTest::addColumn<QStringList>("items");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("taken");
        QTest::addColumn<QStringList>("rows");
        // A folder is searched for media: "Trip" itself gives no row, but the file inside it does.
        QTest::newRow("a file and a folder")
            << QStringList{"file:one.mp4", "file:Trip"} << QString() << true
            << QStringList{"one.mp4", "two.mkv"};
        // One local file among the items is enough for the drag to be taken; the web address is
        // then passed over.
        QTest::newRow("files among other items")
            << QStringList{"https://example.com/poster.png", "file:one.mp4"} << QString() << true
            << QStringList{"one.mp4"};
        QTest::newRow("only other items") << QStringList{"https://example.com/poster.png"}
                                          << QStringLiteral("some text") << false << QStringList{};
        // Text that looks like a path is still text and is refused, as no URL comes with it.
        QTest::newRow("plain text only")
            << QStringList{} << QStringLiteral("/media/one.mp4") << false << QStringList{};
        // Whether a drop is taken is settled by the kind of URL, not by whether the file can be
        // had. Both items here are file URLs, so the drop is accepted and yet adds no row.
        QTest::newRow("every item fails")
            << QStringList{"remote:one.mp4", "file:gone.mp4"} << QString() << true << QStringList{};
    }
    void dropsThroughTheWindow()
    {
        QFETCH(QStringList, items);
        QFETCH(QString, text);
        QFETCH(bool, taken);
        QFETCH(QStringList, rows);
        open();
        // "gone.mp4" is not written here, which is what makes that item fail.
        writeMedia(QStringLiteral("in/one.mp4"));
        writeMedia(QStringLiteral("in/Trip/two.mkv"));
        QList<QUrl> urls;
        for (const QString &item : std::as_const(items)) {
            // mid(5) cuts off "file:" and mid(7) below cuts off "remote:", so "file:Trip" becomes
            // the folder in/Trip and "remote:one.mp4" a file URL with a host in it.
            if (item.startsWith(QLatin1String("file:")))
                urls.append(
                    QUrl::fromLocalFile(f->dir.filePath(QStringLiteral("in/") + item.mid(5))));
            else if (item.startsWith(QLatin1String("remote:")))
                urls.append(QUrl(QStringLiteral("file://server/share/") + item.mid(7)));
            else
                urls.append(QUrl(item));
        }
        QMimeData mime;
        // URLs and text are set only when the row has some, so that the text case offers text
        // alone and not an empty URL list beside it.
        if (!urls.isEmpty())
            mime.setUrls(urls);
        if (!text.isEmpty())
            mime.setText(text);

        // First a drag that goes away again, then one that ends in a drop: the outline has to
        // clear after both.
        QCOMPARE(dragOver(&mime), taken);
        // Over the empty queue the drop zone's outline shows the drag, not the overlay.
        QCOMPARE(find("emptyDropZoneCard")->property("isDropTargeted").toBool(), taken);
        QVERIFY(!find("dropHighlight")->isVisible());
        leave();
        QVERIFY(!find("emptyDropZoneCard")->property("isDropTargeted").toBool());

        QCOMPARE(dropOn(&mime), taken);
        QVERIFY(!find("emptyDropZoneCard")->property("isDropTargeted").toBool());
        QTest::qWait(50); // intake runs after the drop has been answered
        QCoro::waitFor(f->state->queue().waitForProbing());
        // Where no rows are expected this passes at the first look, so the wait above is what
        // gives a wrongly added row time to turn up.
        QTRY_COMPARE(queue().model()->rowCount(), rows.size());
        QStringList names;
        for (int row = 0; row < rows.size(); ++row)
            names.append(queue()
                             .model()
                             ->data(queue().model()->index(row), QueueListModel::NameRole)
                             .toString());
        // Rows may come in any order; the expected lists in the data are written in sorted order.
        names.sort();
        QCOMPARE(names, rows);
        QCOMPARE(find("queueRows")->isVisible(), !rows.isEmpty());
        QCOMPARE(find("emptyDropZoneCard")->isVisible(), rows.isEmpty());
    }

    // While a drag is over a queue the overlay shows; it goes with the drag.
    void dropHighlightOverTheQueue_data() { addSchemes(); }
    void dropHighlightOverTheQueue()
    {
        QFETCH(QString, scheme);
        open(scheme);
        addFiles({writeMedia(QStringLiteral("in/one.mp4"))});
        QMimeData mime;
        // This file is only dragged, not dropped, so the queue keeps its single row and the
        // overlay is tested over a queue that is not empty.
        mime.setUrls({QUrl::fromLocalFile(writeMedia(QStringLiteral("in/two.mp4")))});
        QVERIFY(dragOver(&mime));
        QQuickItem *highlight = find("dropHighlight");
        QVERIFY(highlight->isVisible());
        const QImage image = save("queue-drop-target-" + scheme);
        // Inset 12 from the pane, filled with the accent at 6 %, outlined 2.5 wide.
        const QPointF inside = sceneOf("dropHighlight", {40, highlight->height() - 6});
        // The point lies 6 above the bottom edge, inside the outline of 2.5, and below the single
        // row, so the expected colour is the accent over the bare canvas.
        QVERIFY(nearColor(colorAt(image, inside), blended(themed(ThemeColor::accent), 0.06,
                                                          themed(ThemeColor::canvasBackground))));
        QCOMPARE(highlight->mapToItem(find("dropQueuePane"), {0, 0}), QPointF(12, 12));
        leave();
        QVERIFY(!highlight->isVisible());
    }

    void emptyDropZone_data()
    {
        QTest::addColumn<QString>("scheme");
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("firstBadge");
        // The three lists are indexed by mode and have to stay in the order that modeAt() counts
        // in. The test function repeats the names for its screenshots.
        const QStringList names = {"video-to-video", "video-to-audio", "audio-to-audio"};
        const QStringList titles = {"Drop videos or folders here", "Drop videos to extract audio",
                                    "Drop audio files or folders here"};
        const QStringList badges = {"MP4", "MP4 → MP3", "MP3"};
        // Three modes in two looks give six rows.
        for (const QString scheme : {"light", "dark"}) {
            for (int mode = 0; mode < 3; ++mode)
                QTest::addRow("%s-%s", qPrintable(names[mode]), qPrintable(scheme))
                    << scheme << mode << titles[mode] << badges[mode];
        }
    }
    void emptyDropZone()
    {
        QFETCH(QString, scheme);
        QFETCH(int, mode);
        QFETCH(QString, title);
        QFETCH(QString, firstBadge);
        open(scheme);
        f->controller->switchMode(modeAt(mode));
        QCOMPARE(text("dropZoneTitle"), title);
        QCOMPARE(text("dropZoneFooter"),
                 "100% offline processing on your computer via FFmpeg  •  Ctrl+O to open");
        const QStringList names = accessibleNames();
        // The badges are checked by their accessible names; on failure the message lists all the
        // names found.
        QVERIFY2(names.contains(firstBadge), qPrintable(names.join(u'|')));
        QVERIFY(names.contains(QStringLiteral("Add Files")));
        QVERIFY(names.contains(QStringLiteral("Add Folder")));
        verifyAccessibleNames();
        const QStringList modeNames = {"video-to-video", "video-to-audio", "audio-to-audio"};
        QImage image = save("drop-zone-" + modeNames[mode] + "-" + scheme);
        QQuickItem *card = find("emptyDropZoneCard");
        QCOMPARE(card->mapToItem(find("dropQueuePane"), {0, 0}), QPointF(20, 20));
        QVERIFY(nearColor(colorAt(image, sceneOf("emptyDropZoneCard", {40, 40})),
                          themed(ThemeColor::cardBackground)));
        // The card starts 20 in from the pane's edge, so a point 4 in lies in the margin and shows
        // the canvas.
        QVERIFY(nearColor(colorAt(image, sceneOf("dropQueuePane", {4, 100})),
                          themed(ThemeColor::canvasBackground)));

        // A drag of files turns the outline accent.
        QMimeData mime;
        mime.setUrls({QUrl::fromLocalFile(writeMedia(QStringLiteral("in/one.mp4")))});
        QVERIFY(dragOver(&mime));
        QTest::qWait(300); // the outline's change animates over 0.18 s
        image = save("drop-zone-" + modeNames[mode] + "-targeted-" + scheme);
        bool accentEdge = false;
        // Looks at up to 40 points along the card's top edge, one unit inside it, and stops at the
        // first in the accent colour. One hit is enough, so a gap in the outline at some of the
        // points does no harm.
        for (int x = 0; x < 40 && !accentEdge; ++x)
            accentEdge = nearColor(colorAt(image, sceneOf("emptyDropZoneCard", {100.0 + x, 1})),
                                   themed(ThemeColor::accent), 24);
        QVERIFY(accentEdge);
        leave();
    }

    // The title stays centred in its card when a mode switch empties the queue, whose
    // notice then sits above the card.
    void dropZoneTitleCentredAfterModeSwitch_data()
    {
        // The numbers are modes as in emptyDropZone_data(): 0 and 1 start from video, 2 from
        // audio. The file suits the first mode and not the second: "song" files have no video
        // track, the others have one.
        QTest::addColumn<int>("from");
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("to");
        QTest::newRow("video-to-video to audio-to-audio") << 0 << "in/one.mp4" << 2;
        QTest::newRow("video-to-audio to audio-to-audio") << 1 << "in/one.mp4" << 2;
        QTest::newRow("audio-to-audio to video-to-video") << 2 << "in/song-one.mp3" << 0;
        QTest::newRow("audio-to-audio to video-to-audio") << 2 << "in/song-one.mp3" << 1;
    }
    void dropZoneTitleCentredAfterModeSwitch()
    {
        QFETCH(int, from);
        QFETCH(QString, file);
        QFETCH(int, to);
        open();
        f->controller->switchMode(modeAt(from));
        addFiles({writeMedia(file)});
        // The file has to be in the list before the switch, or there would be nothing to empty and
        // no notice to push the card down.
        QTRY_VERIFY(find("queueRows")->isVisible());
        f->controller->switchMode(modeAt(to));
        QTRY_VERIFY(find("emptyDropZoneCard")->isVisible());
        QVERIFY(find("intakeNoticeBanner")->isVisible());
        QCOMPARE(text("dropZoneTitle"), queue().dropZoneTitle());
        const QImage image = save(QStringLiteral("drop-zone-after-switch-%1-%2").arg(from).arg(to));
        QQuickItem *card = find("emptyDropZoneCard");
        QQuickItem *title = find("dropZoneTitle");
        const qreal cardCentre = card->mapToScene({card->width() / 2, 0}).x();
        // The drawn letters, not the item: between the first and last column of ink.
        const QRectF band = title->mapRectToScene(QRectF(0, 0, title->width(), title->height()));
        // Leaves out 8 at each side, which keeps the card's edge from being taken for a letter.
        const qreal left = card->mapToScene({0, 0}).x() + 8;
        const qreal right = card->mapToScene({card->width(), 0}).x() - 8;
        std::optional<qreal> firstInk;
        qreal lastInk = 0;
        // Goes in half units, so that at a ratio of 2 no column of device pixels is skipped.
        for (qreal x = left; x < right; x += 0.5) {
            for (qreal y = band.top(); y < band.bottom(); y += 1) {
                if (!nearColor(colorAt(image, {x, y}), themed(ThemeColor::cardBackground), 40)) {
                    // value_or() keeps the first column once it is set, while lastInk moves on
                    // with every later column that has ink. Ink from 300 to 500 gives a centre of
                    // 400. One pixel settles a column, hence the break.
                    firstInk = firstInk.value_or(x);
                    lastInk = x;
                    break;
                }
            }
        }
        // Has to come before firstInk is read: a title that is not drawn leaves it empty.
        QVERIFY(firstInk);
        const qreal titleCentre = (*firstInk + lastInk) / 2;
        QVERIFY2(std::abs(titleCentre - cardCentre) <= 1,
                 qPrintable(QStringLiteral("title centred at %1, card at %2")
                                .arg(titleCentre)
                                .arg(cardCentre)));
    }

    // The panels of "Add Files" and "Add Folder" choose files and folders.
    void addButtonsOpenThePanels()
    {
        open();
        // The local name hides the helper addFiles(), so this test waits for probing itself after
        // accepting the panel. Both buttons are looked up while the drop zone is showing.
        QAccessibleInterface *addFiles = nullptr;
        QAccessibleInterface *addFolder = nullptr;
        for (QAccessibleInterface *item :
             accessibleTree(QAccessible::queryAccessibleInterface(m_window.get()))) {
            if (item->text(QAccessible::Name) == QLatin1String("Add Files"))
                addFiles = item;
            if (item->text(QAccessible::Name) == QLatin1String("Add Folder"))
                addFolder = item;
        }
        QVERIFY(addFiles && addFolder);
        addFiles->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QTRY_VERIFY(f->panels.isPending());
        // The two buttons differ only in what their panel chooses, so this is checked before the
        // panel is answered.
        QVERIFY(!f->panels.choosesFolders());
        f->panels.accept({QUrl::fromLocalFile(writeMedia(QStringLiteral("in/one.mp4")))});
        QCoro::waitFor(f->state->queue().waitForProbing());
        QTRY_COMPARE(queue().model()->rowCount(), 1);

        // Emptying the queue brings the drop zone back, and with it the "Add Folder" button found
        // at the start.
        f->state->clearFiles();
        QTRY_VERIFY(find("emptyDropZoneCard")->isVisible());
        addFolder->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QTRY_VERIFY(f->panels.isPending());
        QVERIFY(f->panels.choosesFolders());
        // Answers the open request, so that none is pending when the fixture is taken down.
        f->panels.reject();
    }

    // Rows in every state at once: two ran to the end, one failed, two run (one without a
    // known duration), two wait, one of them without a thumbnail.
    void mixedRows_data() { addSchemes(); }
    void mixedRows()
    {
        QFETCH(QString, scheme);
        // Taller than in the other tests, to give room to seven rows at once.
        open(scheme, {980, 900});
        // The order matters. With two jobs at a time the first three end by themselves, the next
        // two hang and hold both places, and the last two are left waiting.
        const QStringList names = {"done-small.mp4", "done-large.mov",   "failed.mkv",
                                   "running.mp4",    "unknown-run.webm", "waiting.mp4",
                                   "nothumb.avi"};
        QStringList files;
        for (const QString &name : names)
            files.append(writeMedia(QStringLiteral("in/") + name));
        addFiles(files);
        // Has to be set before the batch starts; the mix of states depends on exactly two jobs
        // running.
        setConcurrency(2);
        QTRY_COMPARE(text("queueHeaderTitle"), "7 videos queued");
        // Seven files of 1000 bytes are 7 KB, counted in thousands.
        QCOMPARE(text("queueHeaderSubtitle"), "7 KB • " + f->state->totalDurationLabel());
        startBatch();
        QTRY_VERIFY(queue().running());
        QTRY_COMPARE(f->state->batch().engine().activeProcessCount(), 2);
        QTRY_COMPARE(f->state->batch().engine().completedCount(), 2);
        QTRY_VERIFY2(text("queueHeaderTitle").startsWith(QStringLiteral("Converting 3 of 7 • ")),
                     qPrintable(text("queueHeaderTitle")));
        QVERIFY(!find("addButton")->isVisible());
        QVERIFY(find("queueProgress")->isVisible());

        // Gives the rows time to take up the reported progress and be drawn before the picture is
        // taken.
        QTest::qWait(200);
        const QImage image = save("queue-rows-" + scheme);
        const QStringList shown = accessibleNames();
        for (const QString expected :
             {"Saved: done-small.mp4", "-60%", "Saved: done-large.mp4", "37%", "Encoding…", "1.8x",
              "Waiting in queue…", "Show output file in folder", "Progress of running.mp4",
              "• running.mp4"})
            QVERIFY2(shown.contains(expected) || std::any_of(shown.cbegin(), shown.cend(),
                                                             [&](const QString &name) {
                                                                 // A beginning is enough, as some names go on with
                                                                 // details after the expected part.
                                                                 return name.startsWith(expected);
                                                             }),
                     qPrintable(expected + QStringLiteral(" not among ") + shown.join(u'|')));
        QVERIFY(std::any_of(shown.cbegin(), shown.cend(), [](const QString &name) {
            return name.startsWith(QLatin1String("Failed: "));
        }));
        verifyAccessibleNames();
        // Rows are outlined by their job: the first, done, in success at 32 %.
        QQuickItem *list = find("queueRows");
        // The list is at its top, so its own top edge is also the top edge of the first row's
        // card.
        const QPointF firstRowEdge = list->mapToScene({100, 0});
        QVERIFY2(nearColor(
                     colorAt(image, firstRowEdge),
                     blended(themed(ThemeColor::success), 0.32, themed(ThemeColor::cardBackground)),
                     12),
                 qPrintable(colorAt(image, firstRowEdge).name()));
        f->state->cancelConversion();
        QTRY_VERIFY(!queue().running());
    }

    // A file of more than one video and one audio stream says so on its row, and once
    // converted into a container that cannot hold all of it, what it left out, within its card.
    void wholeMediaRow_data() { addSchemes(); }
    void wholeMediaRow()
    {
        QFETCH(QString, scheme);
        // Answers as ffprobe does for a game recording: two audio tracks, a text and a
        // picture subtitle.
        test::writeFakeExecutable(
            QFileInfo(f->ffmpegCandidate()).dir().filePath(QStringLiteral("ffprobe")),
            QStringLiteral(
                "cat <<'EOF'\n{\"format\":{\"duration\":\"83.2\"},\"streams\":["
                "{\"codec_type\":\"video\",\"codec_name\":\"h264\",\"width\":1920,"
                "\"height\":1080,\"avg_frame_rate\":\"30/1\"},"
                "{\"codec_type\":\"audio\",\"codec_name\":\"aac\",\"sample_rate\":\"48000\","
                "\"channels\":2,\"tags\":{\"title\":\"Game\"}},"
                "{\"codec_type\":\"audio\",\"codec_name\":\"opus\",\"sample_rate\":\"48000\","
                "\"channels\":2,\"tags\":{\"title\":\"Mic\"}},"
                "{\"codec_type\":\"subtitle\",\"codec_name\":\"subrip\"},"
                "{\"codec_type\":\"subtitle\",\"codec_name\":\"hdmv_pgs_subtitle\"}]}\nEOF\n"));
        open(scheme, {880, 660});
        ConversionSettings settings = f->state->userSettings().settings();
        // Without asking for all tracks, the streams beyond the first would not be wanted, and
        // nothing could be said to be left out.
        settings.tracks = TrackSelection::all;
        f->state->setSettings(settings);
        // "done-small" in the name makes the job run to its end, which the note on the finished
        // row needs.
        addFiles({writeMedia(QStringLiteral("in/done-small game recording.mkv"))});
        QTRY_VERIFY(accessibleNames().contains(QStringLiteral("2 audio \u2022 2 subtitles")));
        startBatch();
        QTRY_VERIFY(queue().finished());
        // Made by the finished row's own repeater: found in the drawn tree.
        const auto shownNote = [this]() -> QQuickItem * {
            for (QQuickItem *item : visualTree(find("dropQueuePane"))) {
                if (item->objectName() == QLatin1String("rowNote") && item->isVisible())
                    return item;
            }
            return nullptr;
        };
        // The wait only tests the pointer, so the item is looked up again below for use.
        QTRY_VERIFY(shownNote());
        QQuickItem *note = shownNote();
        // Only the picture subtitle (hdmv_pgs_subtitle) is counted; the text one (subrip) is not
        // among what was left out.
        QCOMPARE(note->property("text").toString(), "1 image subtitle left out");
        QVERIFY(accessibleNames().contains(QStringLiteral("1 image subtitle left out")));
        save("queue-whole-media-" + scheme);
        QQuickItem *list = find("queueRows");
        QVERIFY(note->mapToScene({note->width(), 0}).x() <=
                list->mapToScene({list->width(), 0}).x());
        verifyAccessibleNames();
    }

    // Names from outside are plain text: markup shows as typed and loads nothing. A name
    // too long for its row is cut in the middle, at the smallest window too, and the row
    // keeps its remove button inside the card.
    void namesFromOutsideShowAsText_data() { addSchemes(); }
    void namesFromOutsideShowAsText()
    {
        QFETCH(QString, scheme);
        open(scheme, {880, 660});
        // The markup contains no slash, since it has to serve as a single file name. Both names
        // contain "done-small", so that both files convert.
        const QString markup =
            QStringLiteral("<a href=x>link<a> <img src=http:x> <font color=red>done-small.mp4");
        const QString longName = QStringLiteral(
            "A very long recording of the summer holiday in the mountains near the lake, "
            "with the whole family and all the friends, edited twice, done-small.mp4");
        addFiles({writeMedia(QStringLiteral("in/") + markup),
                  writeMedia(QStringLiteral("in/") + longName)});
        QTRY_COMPARE(text("queueHeaderTitle"), "2 videos queued");
        QTRY_VERIFY(accessibleNames().contains(markup));
        save("queue-outside-names-" + scheme);
        // A snapshot of the drawn tree. It is taken again after the batch, when the rows are made
        // up of other items.
        QList<QQuickItem *> items = visualTree(find("dropQueuePane"));
        for (QQuickItem *item : items) {
            if (item->inherits("QQuickText"))
                QVERIFY2(item->property("textFormat").toInt() == 0,
                         qPrintable(item->property("text").toString()));
        }
        QQuickItem *longRow = nullptr;
        for (QQuickItem *item : items) {
            if (item->objectName() == QLatin1String("rowName") &&
                item->property("text").toString() == longName)
                longRow = item;
        }
        QVERIFY(longRow);
        // Being cut is part of the check: if the name fitted, the row would prove nothing about
        // long names.
        QVERIFY(longRow->property("truncated").toBool());
        QQuickItem *card = longRow->parentItem();
        // Climbs until it reaches the list, so the right edge measured below is that of the list.
        // It ends at null if the name is not inside the list.
        while (card && card->objectName() != QLatin1String("queueRows"))
            card = card->parentItem();
        QVERIFY(card);
        const qreal cardRight = card->mapToScene({card->width(), 0}).x();
        // The name has to end short of the edge, while the remove button below may reach right up
        // to it.
        QVERIFY(longRow->mapToScene({longRow->width(), 0}).x() < cardRight);
        int removeButtons = 0;
        for (QQuickItem *item : items) {
            if (item->objectName() != QLatin1String("rowRemoveButton") || !item->isVisible())
                continue;
            ++removeButtons;
            QVERIFY(item->mapToScene({item->width(), 0}).x() <= cardRight);
        }
        // Guards the loop above, which would pass without checking anything if no button were
        // found.
        QCOMPARE(removeButtons, 2);

        // Done, the saved name is cut the same way and its size badges stay in the card.
        startBatch();
        QTRY_VERIFY(queue().finished());
        QTRY_VERIFY(find("summaryBanner")->isVisible());
        items = visualTree(find("dropQueuePane"));
        int savedNames = 0;
        for (QQuickItem *item : std::as_const(items)) {
            if (item->objectName() != QLatin1String("rowSavedName") || !item->isVisible())
                continue;
            ++savedNames;
            QVERIFY(item->mapToScene({item->width(), 0}).x() < cardRight);
            // Only the long name contains "summer"; the other one may fit and is not required to
            // be cut.
            if (item->property("text").toString().contains(QLatin1String("summer")))
                QVERIFY(item->property("truncated").toBool());
        }
        QCOMPARE(savedNames, 2);
        save("queue-outside-names-done-" + scheme);
    }

    // The list draws its rows inside its own area only: with rows scrolled out of it above
    // and a row cut by its bottom edge, the window outside the list is drawn as it is with
    // the list at its top, and below the list there is only the pane's colour.
    void nothingDrawnOutsideTheList_data() { addEdgeCases(); }
    void nothingDrawnOutsideTheList()
    {
        QFETCH(QString, scheme);
        QFETCH(QSize, size);
        QFETCH(qreal, shown);
        open(scheme, size);
        QStringList files;
        // Twelve files are more than the list can show at these sizes, so it can scroll. The
        // numbers are padded to two digits, from clip-01 to clip-12.
        for (int i = 1; i <= 12; ++i)
            files.append(
                writeMedia(QStringLiteral("in/clip-%1.mp4").arg(i, 2, 10, QLatin1Char('0'))));
        addFiles(files);
        QTRY_COMPARE(text("queueHeaderTitle"), "12 videos queued");
        QTRY_VERIFY(picturesShown());
        const QString form = QTest::currentDataTag();
        // Taken with the list at its top. Only what lies outside the list is compared with it
        // later, as the rows themselves are bound to differ.
        const QImage reference = save("queue-list-top-" + form);
        // The helper has already recorded the failure.
        if (!scrollToBottomEdge(shown))
            return;
        const QImage image = save("queue-list-straddled-" + form);

        const qreal ratio = image.devicePixelRatio();
        // The screenshot is in device pixels, so the items' areas are scaled by its ratio before
        // they are compared.
        const QRect list = pixelRect(find("queueRows"), ratio);
        QByteArray different = differences(image, reference, image.rect(), list);
        QVERIFY2(different.isEmpty(), different.constData());
        const QRect pane = pixelRect(find("dropQueuePane"), ratio);
        // bottom() is the last row of pixels inside a rectangle. With the list ending at 619 and
        // the pane at 639, this area starts at 620 and is 639 - 619 = 20 high.
        const QRect below(pane.left(), list.bottom() + 1, pane.width(),
                          pane.bottom() - list.bottom());
        // Same size and format as the screenshot, so that the two can be compared pixel by pixel
        // with equal encoding.
        QImage canvas(image.size(), image.format());
        canvas.fill(themed(ThemeColor::canvasBackground));
        different = differences(image, canvas, below);
        QVERIFY2(different.isEmpty(), different.constData());
    }

    // "New Batch" after a batch whose list was scrolled to a row cut by its bottom edge
    // leaves the queue's area exactly as the empty drop zone was before any file came.
    void newBatchLeavesNothingBehind_data() { addEdgeCases(); }
    void newBatchLeavesNothingBehind()
    {
        QFETCH(QString, scheme);
        QFETCH(QSize, size);
        QFETCH(qreal, shown);
        open(scheme, size);
        const QString form = QTest::currentDataTag();
        QTRY_VERIFY(find("emptyDropZoneCard")->isVisible());
        // The reference has to be taken before the first file comes; at the end the pane must
        // match it exactly.
        const QImage empty = save("queue-empty-" + form);
        QStringList files;
        for (int i = 1; i <= 12; ++i)
            files.append(
                writeMedia(QStringLiteral("in/done-small-%1.mp4").arg(i, 2, 10, QLatin1Char('0'))));
        addFiles(files);
        QTRY_VERIFY(picturesShown());
        if (!scrollToBottomEdge(shown))
            return;
        startBatch();
        QTRY_VERIFY(queue().finished());
        QTRY_VERIFY(find("summaryBanner")->isVisible());
        // Scrolled a second time because finished rows and the summary banner change the layout,
        // so the earlier position need not cut a row any more.
        if (!scrollToBottomEdge(shown))
            return;
        save("queue-finished-" + form);

        if (!press(QStringLiteral("New Batch")))
            return;
        QTRY_VERIFY(find("emptyDropZoneCard")->isVisible());
        QVERIFY(!find("queueRows")->isVisible());
        const QImage image = save("queue-new-batch-" + form);
        // Only the pane is compared; the rest of the window may differ after a batch.
        const QByteArray different =
            differences(image, empty, pixelRect(find("dropQueuePane"), image.devicePixelRatio()));
        QVERIFY2(different.isEmpty(), different.constData());
    }

    // Audio files show the audio tile and chips.
    void audioRows_data() { addSchemes(); }
    void audioRows()
    {
        QFETCH(QString, scheme);
        open(scheme);
        f->controller->switchMode(qml::ConversionMode::Case::AudioToAudio);
        // Written before addFiles() is given its folder, so that it is there when the folder is
        // searched. A file found this way is shown with the folder's name in front.
        writeMedia(QStringLiteral("in/Album/song-two.flac"));
        addFiles({writeMedia(QStringLiteral("in/song-one.mp3")), f->dir.filePath("in/Album")});
        QTRY_COMPARE(text("queueHeaderTitle"), "2 audio files queued");
        // The rows follow the header within a frame or two.
        QTRY_VERIFY(accessibleNames().contains(QStringLiteral("Album/song-two.flac")));
        const QStringList shown = accessibleNames();
        // From the 185.4 seconds that the framework reports for "song" files.
        QVERIFY(shown.contains(QStringLiteral("03:05")));
        verifyAccessibleNames();
        save("queue-audio-" + scheme);
    }

    // A drop that left files out shows the notice; its button dismisses it.
    void intakeNotice_data() { addSchemes(); }
    void intakeNotice()
    {
        QFETCH(QString, scheme);
        open(scheme);
        // The .mp4 has a video track and is queued. The .mp3 is audio only, does not suit the
        // mode, and is what the notice speaks of.
        addFiles({writeMedia(QStringLiteral("in/one.mp4")),
                  writeMedia(QStringLiteral("in/song-one.mp3"))});
        QTRY_VERIFY(find("intakeNoticeBanner")->isVisible());
        QCOMPARE(text("intakeNoticeText"), f->state->intakeNotice().value_or(QString()));
        // Needed beside the comparison above: a hidden notice and a missing one are both empty
        // strings there and would compare equal.
        QVERIFY(!text("intakeNoticeText").isEmpty());
        verifyAccessibleNames();
        const QImage image = save("queue-notice-" + scheme);
        QVERIFY(nearColor(colorAt(image, sceneOf("intakeNoticeBanner", {6, 6})),
                          themed(ThemeColor::cardBackground)));

        if (!press(QStringLiteral("Dismiss")))
            return;
        QTRY_VERIFY(!find("intakeNoticeBanner")->isVisible());
        // The notice has to be gone from the state as well, not just from view.
        QVERIFY(!f->state->intakeNotice());
    }

    // With skipping on, the files whose output is already there are counted in the notice
    // above the queue and in the summary; with all of them there the batch ends at once,
    // with the notice and no summary. In the smallest window, which leaves them the least room.
    void alreadyConvertedNotice_data() { addSchemes(); }
    void alreadyConvertedNotice()
    {
        QFETCH(QString, scheme);
        open(scheme, {880, 580});
        f->controller->setSkipExisting(true);
        const QStringList files = {writeMedia(QStringLiteral("in/done-small-a.mp4")),
                                   writeMedia(QStringLiteral("in/done-small-b.mp4"))};
        // Stands where startBatch() would write the output of the first file, so that file counts
        // as converted and only the second one runs.
        writeMedia(QStringLiteral("out/done-small-a.mp4"));
        addFiles(files);
        startBatch();
        QTRY_VERIFY(queue().finished());
        QTRY_VERIFY(find("summaryBanner")->isVisible());
        // The skipped file is not part of the total: one was left to convert, and it was
        // converted.
        QCOMPARE(text("summaryTitle"), "1 of 1 file converted");
        QCOMPARE(text("summaryAlreadyConverted"), "1 already converted, skipped");
        QVERIFY(find("intakeNoticeBanner")->isVisible());
        QCOMPARE(text("intakeNoticeText"), "1 already converted, skipped");
        QQuickItem *notice = find("intakeNoticeText");
        // The implicit width is what the text would need on one line; if it were more than the
        // width given, the text would be cut or wrapped.
        QVERIFY(notice->property("implicitWidth").toReal() <= notice->width());
        QQuickItem *banner = find("summaryBanner");
        QQuickItem *count = find("summaryAlreadyConverted");
        QVERIFY(
            banner->mapRectToScene(QRectF(0, 0, banner->width(), banner->height()))
                .contains(count->mapRectToScene(QRectF(0, 0, count->width(), count->height()))));
        verifyAccessibleNames();
        // Once in the notice and once in the summary.
        QVERIFY(accessibleNames().count(QStringLiteral("1 already converted, skipped")) == 2);
        save("already-converted-" + scheme);

        // The first run wrote the output of the second file, so now both are there already and
        // nothing is left to run.
        startBatch();
        QTRY_COMPARE(text("intakeNoticeText"), "2 already converted, skipped");
        // No job starts, so running() and finished() would not show when this launch is over; the
        // launching flag does.
        QTRY_VERIFY(!f->state->batch().isLaunching());
        QVERIFY(!f->state->batch().engine().isRunning());
        QVERIFY(f->state->batch().engine().jobs().isEmpty());
        QTRY_VERIFY(!find("summaryBanner")->isVisible());
        // A batch that ended at once must leave the queue ready to be started again.
        QVERIFY(f->state->availableActions().start);
        save("all-already-converted-" + scheme);
    }

    // The last session's files offered back above the queue, in both looks and in the
    // smallest window with a long count: the question whole, its buttons inside the banner,
    // all named for assistive tools. Restore puts the files in the queue; Not Now forgets
    // them.
    void restorePrompt_data()
    {
        // The small counts are answered with Restore, the long ones with Not Now, so both answers
        // are tried in both looks. The count of 1 also tests the singular.
        QTest::addColumn<QString>("scheme");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<int>("files");
        QTest::addColumn<QString>("question");
        QTest::addColumn<QString>("answer");
        QTest::newRow("light") << "light" << QSize(980, 660) << 1
                               << "Restore 1 file from your last session?"
                               << "Restore";
        QTest::newRow("dark") << "dark" << QSize(980, 660) << 37
                              << "Restore 37 files from your last session?"
                              << "Restore";
        QTest::newRow("light-880x580-long")
            << "light" << QSize(880, 580) << 12345 << "Restore 12345 files from your last session?"
            << "Not Now";
        QTest::newRow("dark-880x580-long")
            << "dark" << QSize(880, 580) << 12345 << "Restore 12345 files from your last session?"
            << "Not Now";
    }
    void restorePrompt()
    {
        QFETCH(QString, scheme);
        QFETCH(QSize, size);
        QFETCH(int, files);
        QFETCH(QString, question);
        QFETCH(QString, answer);
        SessionRecord last;
        // The files are written for real and not just listed. Names run from clip-00000 upwards,
        // padded to five digits, so the first one is known whatever the count.
        for (int i = 0; i < files; ++i) {
            const QString name = QStringLiteral("Trip/clip-%1.mp4").arg(i, 5, 10, QLatin1Char('0'));
            MediaFile file;
            file.url = writeMedia(name);
            file.relativePath = name;
            last.files.append(file);
        }
        // The journal has to be on disk before open() starts the state, since the offer is about
        // an earlier session.
        f->sessionJournal = f->dir.filePath(QStringLiteral("state/session.journal"));
        QVERIFY(SessionJournal(*f->sessionJournal).write(last));
        open(scheme, size);
        QTRY_VERIFY(find("restoreSessionBanner")->isVisible());
        QCOMPARE(text("restoreQuestionText"), question);
        QVERIFY(accessibleNames().contains(question));
        verifyAccessibleNames();
        const QImage image = save("restore-prompt-" + QString::fromLatin1(QTest::currentDataTag()));
        QVERIFY(nearColor(colorAt(image, sceneOf("restoreSessionBanner", {6, 6})),
                          themed(ThemeColor::cardBackground)));
        // The question and both buttons lie whole inside the banner, side by side.
        QQuickItem *banner = find("restoreSessionBanner");
        const auto sceneRect = [](const QQuickItem *item) {
            return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
        };
        const QRectF questionRect = sceneRect(find("restoreQuestionText"));
        // Needed width and line count together show that the question is neither cut nor wrapped,
        // even with a count of five digits.
        QVERIFY(find("restoreQuestionText")->property("implicitWidth").toReal() <=
                questionRect.width());
        QVERIFY(find("restoreQuestionText")->property("lineCount").toInt() == 1);
        for (const char *name : {"notNowButton", "restoreButton"}) {
            QVERIFY2(sceneRect(banner).contains(sceneRect(find(name))), name);
            // Being inside the banner is not enough: a button could still lie over the question.
            QVERIFY2(!sceneRect(find(name)).intersects(questionRect), name);
        }

        if (!press(answer))
            return;
        QTRY_VERIFY(!find("restoreSessionBanner")->isVisible());
        if (answer == QLatin1String("Restore")) {
            QTRY_COMPARE(f->state->queue().files().size(), files);
            // The relative path survives the restart, so a file from a folder still shows that
            // folder.
            QCOMPARE(f->state->queue().files().first().relativePath,
                     QStringLiteral("Trip/clip-00000.mp4"));
        } else {
            // Not Now removes the journal file itself, so the same files cannot be offered again
            // from it.
            QTRY_VERIFY(!QFileInfo::exists(*f->sessionJournal));
            QVERIFY(f->state->queue().files().isEmpty());
        }
    }

    void summaryBanner_data()
    {
        // An empty output or failure text stands for one that is not shown, as text() gives an
        // empty string for a hidden item.
        QTest::addColumn<QString>("scheme");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("output");
        QTest::addColumn<QString>("failed");
        QTest::addColumn<QStringList>("buttons");
        for (const QString scheme : {"light", "dark"}) {
            // Two outputs of 400 bytes make 800 bytes.
            QTest::addRow("all-done-%s", qPrintable(scheme))
                << scheme << QStringList{"done-small-a.mp4", "done-small-b.mp4"}
                << "2 of 2 files converted"
                << "Output: 800 bytes" << QString() << QStringList{"Show in Folder", "New Batch"};
            // Only the converted file counts towards the output: 3000 bytes, shown as 3 KB. With a
            // failure in the batch, the retry button is added in front.
            QTest::addRow("some-failed-%s", qPrintable(scheme))
                << scheme << QStringList{"done-large.mp4", "failed.mp4"} << "1 of 2 files converted"
                << "Output: 3 KB"
                << "1 failed" << QStringList{"Retry Failed", "Show in Folder", "New Batch"};
            // With nothing converted there is no output to show, and so no "Show in Folder"
            // either.
            QTest::addRow("all-failed-%s", qPrintable(scheme))
                << scheme << QStringList{"failed.mp4"} << "0 of 1 file converted" << QString()
                << "1 failed" << QStringList{"Retry Failed", "New Batch"};
        }
    }
    void summaryBanner()
    {
        QFETCH(QString, scheme);
        QFETCH(QStringList, names);
        QFETCH(QString, title);
        QFETCH(QString, output);
        QFETCH(QString, failed);
        QFETCH(QStringList, buttons);
        // The smallest window leaves the banner the least room.
        open(scheme, {880, 580});
        QStringList files;
        for (const QString &name : names)
            files.append(writeMedia(QStringLiteral("in/") + name));
        addFiles(files);
        startBatch();
        QTRY_VERIFY(queue().finished());
        QTRY_VERIFY(find("summaryBanner")->isVisible());
        QCOMPARE(text("summaryTitle"), title);
        QCOMPARE(text("summaryOutput"), output);
        QCOMPARE(text("summaryFailed"), failed);
        QStringList shownButtons;
        for (QAccessibleInterface *item :
             accessibleTree(QAccessible::queryAccessibleInterface(m_window.get()))) {
            const QString name = item->text(QAccessible::Name);
            // The same words can appear on items other than buttons, so the role is checked as
            // well. Comparing the lists then also checks the order of the buttons and that no
            // unexpected one shows.
            if (item->role() == QAccessible::Button && !item->state().invisible &&
                QStringList{"Retry Failed", "Show in Folder", "New Batch"}.contains(name))
                shownButtons.append(name);
        }
        QCOMPARE(shownButtons, buttons);
        verifyAccessibleNames();
        const QString form = QTest::currentDataTag();
        const QImage image = save("summary-" + form);
        // Each button is wide enough for its whole text and lies inside the banner.
        QQuickItem *banner = find("summaryBanner");
        const QRectF bannerRect =
            banner->mapRectToScene(QRectF(0, 0, banner->width(), banner->height()));
        QStringList measured;
        for (QQuickItem *item : visualTree(banner)) {
            if (!item->inherits("QQuickText") || !item->isVisible() ||
                !buttons.contains(item->property("text").toString()))
                continue;
            const QString label = item->property("text").toString();
            measured.append(label);
            // Uses the text's implicit width, what it needs, rather than the width it was given; a
            // label cut to fit its button would otherwise pass.
            const QRectF textRect =
                item->mapRectToScene(QRectF(0, 0, item->implicitWidth(), item->height()));
            // Relies on the label lying two levels below its button. If the button's structure
            // changes, this would measure another item.
            QQuickItem *button = item->parentItem()->parentItem();
            const QRectF buttonRect =
                button->mapRectToScene(QRectF(0, 0, button->width(), button->height()));
            QVERIFY2(buttonRect.contains(textRect), qPrintable(label));
            QVERIFY2(bannerRect.contains(buttonRect), qPrintable(label));
        }
        // Makes sure that every expected label was found and measured once, in order, since the
        // loop skips whatever it does not recognise.
        QCOMPARE(measured, buttons);
        // A single failed file is enough to turn the banner from the success colour to the warning
        // one.
        const QColor status =
            failed.isEmpty() ? themed(ThemeColor::success) : themed(ThemeColor::warning);
        QVERIFY2(nearColor(colorAt(image, sceneOf("summaryBanner",
                                                  {20, find("summaryBanner")->height() / 2})),
                           blended(status, 0.16, themed(ThemeColor::cardBackground)), 6),
                 qPrintable(colorAt(image, sceneOf("summaryBanner",
                                                   {20, find("summaryBanner")->height() / 2}))
                                .name()));

        // "New Batch" returns to the empty drop zone.
        if (!press(QStringLiteral("New Batch")))
            return;
        QTRY_VERIFY(find("emptyDropZoneCard")->isVisible());
        QVERIFY(!find("summaryBanner")->isVisible());
        // The finished jobs are dropped together with the view, so the next batch starts from
        // none.
        QVERIFY(f->state->batch().engine().jobs().isEmpty());
    }
};

// Registers the class with the shared test runner. The include after it is needed because a class
// with Q_OBJECT is declared in a source file and not in a header.
PELKO_REGISTER_TEST(QueuePaneTest)
#include "tst_queuepane.moc"
