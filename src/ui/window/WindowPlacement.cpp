#include "WindowPlacement.h"

#include "platform/PreferenceStore.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

#include <algorithm>

namespace pelko {

namespace {
// Long enough that a drag or a resize is stored once, when the pointer lets go.
constexpr int settleMilliseconds = 500;
} // namespace

WindowPlacement::WindowPlacement(PreferenceStore &preferences, QObject *parent)
    : QObject(parent)
    , m_preferences(preferences)
{
    m_settle.setSingleShot(true);
    m_settle.setInterval(settleMilliseconds);
    connect(&m_settle, &QTimer::timeout, this, &WindowPlacement::storeNow);
}

QRect WindowPlacement::placedWithin(const QRect &stored, const QRect &area, const QSize &minimum,
                                    const QMargins &frame)
{
    const QSize frameSize(frame.left() + frame.right(), frame.top() + frame.bottom());
    const QSize size = stored.size().boundedTo(area.size() - frameSize).expandedTo(minimum);
    // Where the minimum is wider or taller than the area, the window starts at its edge.
    const QPoint first = area.topLeft() + QPoint(frame.left(), frame.top());
    const QPoint last = area.topLeft() + QPoint(area.width() - frame.right() - size.width(),
                                                area.height() - frame.bottom() - size.height());
    return {QPoint(std::max(first.x(), std::min(stored.left(), last.x())),
                   std::max(first.y(), std::min(stored.top(), last.y()))),
            size};
}

void WindowPlacement::keep(QWindow *window)
{
    m_window = window;
    const std::optional<QVariant> stored = m_preferences.value(QLatin1String(geometryKey));
    if (stored && stored->typeId() == QMetaType::QRect && stored->toRect().isValid()) {
        const QRect rect = stored->toRect();
        // The screen that shows most of it; none where that screen is gone.
        const QScreen *screen = window->screen();
        qint64 shown = 0;
        for (const QScreen *candidate : QGuiApplication::screens()) {
            const QRect common = candidate->availableGeometry().intersected(rect);
            if (qint64(common.width()) * common.height() > shown) {
                shown = qint64(common.width()) * common.height();
                screen = candidate;
            }
        }
        // The frame is known once the window exists, where the platform tells it early.
        window->create();
        // setGeometry, unlike setPosition, places the area without the frame, as
        // geometry() reports it, so a window does not creep by its title bar each start.
        window->setGeometry(placedWithin(rect, screen->availableGeometry(), window->minimumSize(),
                                         window->frameMargins()));
    }
    const auto changed = [this] {
        m_changed = true;
        m_settle.start();
    };
    connect(window, &QWindow::xChanged, this, changed);
    connect(window, &QWindow::yChanged, this, changed);
    connect(window, &QWindow::widthChanged, this, changed);
    connect(window, &QWindow::heightChanged, this, changed);
}

void WindowPlacement::storeNow()
{
    if (!m_changed || !m_window)
        return;
    m_changed = false;
    m_settle.stop();
    // A maximised or full-screen window keeps the place it had before.
    if (m_window->windowStates() == Qt::WindowNoState)
        m_preferences.setValue(QLatin1String(geometryKey), m_window->geometry());
}

} // namespace pelko
