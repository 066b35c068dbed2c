#include "QtTitleBar.h"

#include "AppTheme.h"
#include "WindowAppearance.h"

#include <QGuiApplication>
#include <QPalette>

namespace pelko {

QtTitleBar::QtTitleBar(QWindow &window, const WindowAppearance &appearance, QObject *parent)
    : QObject(parent)
    , m_window(&window)
    , m_appearance(appearance)
{
    if (!QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
        return;
    connect(&appearance, &WindowAppearance::darkChanged, this, &QtTitleBar::follow);
    // Qt makes its bar as the window first shows.
    connect(&window, &QWindow::visibleChanged, this, &QtTitleBar::follow);
    follow();
}

void QtTitleBar::follow()
{
    // With a bar of Qt's own the window has a frame; the compositor's leaves it none.
    if (!m_window || !m_window->isVisible() || m_window->frameMargins().top() <= 0)
        return;
    const bool dark = m_appearance.isDark();
    QPalette palette = QGuiApplication::palette();
    const QColor background = AppTheme::color(ThemeColor::canvasBackground, dark);
    const QColor title = AppTheme::color(ThemeColor::primaryLabel, dark);
    const QColor inactive = AppTheme::color(ThemeColor::tertiaryLabel, dark);
    if (palette.color(QPalette::Active, QPalette::Window) == background &&
        palette.color(QPalette::Active, QPalette::WindowText) == title)
        return;
    palette.setColor(QPalette::Window, background);
    palette.setColor(QPalette::WindowText, title);
    palette.setColor(QPalette::Disabled, QPalette::WindowText, inactive);
    QGuiApplication::setPalette(palette);
    // Without a frame for a moment, each bar is made anew in the new colours; windows shown
    // later make theirs in them.
    for (QWindow *shown : QGuiApplication::topLevelWindows()) {
        if (!shown->isVisible() || shown->frameMargins().top() <= 0)
            continue;
        const Qt::WindowFlags flags = shown->flags();
        shown->setFlags(flags | Qt::FramelessWindowHint);
        shown->setFlags(flags);
    }
}

} // namespace pelko
