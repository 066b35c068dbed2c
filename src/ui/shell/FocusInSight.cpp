#include "FocusInSight.h"

#include <QFocusEvent>
#include <QPointer>
#include <QQuickItem>

#include <algorithm>

namespace pelko {

namespace {

// Room for the focus ring outside the item (FocusRing.spread), and a pixel to spare.
constexpr qreal ringRoom = 7;

qreal real(const QQuickItem *item, const char *name)
{
    return item->property(name).toReal();
}

// Scrolls the Flickable so that the span from `top` to `bottom`, in the Flickable's own
// coordinates, lies in its view; the top wins where the span is taller than the view.
// Every scrolling area of the window scrolls vertically.
void bringIntoView(QQuickItem *flickable, qreal top, qreal bottom)
{
    const qreal height = flickable->height();
    qreal shift = 0;
    if (bottom > height)
        shift = bottom - height;
    if (top - shift < 0)
        shift = top;
    if (shift == 0)
        return;
    const qreal first = real(flickable, "originY") - real(flickable, "topMargin");
    const qreal last = real(flickable, "originY") + real(flickable, "contentHeight") +
                       real(flickable, "bottomMargin") - height;
    flickable->setProperty(
        "contentY", std::clamp(real(flickable, "contentY") + shift, first, std::max(first, last)));
}

// Innermost first, so that each outer area then shows the inner one's part that holds the
// item.
void reveal(QQuickItem *item)
{
    const QRectF wanted = item->boundingRect().adjusted(-ringRoom, -ringRoom, ringRoom, ringRoom);
    for (QQuickItem *scroller = item->parentItem(); scroller; scroller = scroller->parentItem()) {
        if (!scroller->inherits("QQuickFlickable"))
            continue;
        const QRectF rect = item->mapRectToItem(scroller, wanted);
        bringIntoView(scroller, rect.top(), rect.bottom());
    }
}

} // namespace

bool FocusInSight::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::FocusIn)
        return false;
    const Qt::FocusReason reason = static_cast<QFocusEvent *>(event)->reason();
    if (reason == Qt::MouseFocusReason || reason == Qt::ActiveWindowFocusReason ||
        reason == Qt::PopupFocusReason)
        return false;
    // Once the focus change is done: a list view gives its current row the focus while it
    // lays itself out, and places the row only afterwards.
    if (auto *item = qobject_cast<QQuickItem *>(watched))
        QMetaObject::invokeMethod(
            this,
            [item = QPointer<QQuickItem>(item)] {
                if (item && item->hasActiveFocus())
                    reveal(item);
            },
            Qt::QueuedConnection);
    return false;
}

} // namespace pelko
