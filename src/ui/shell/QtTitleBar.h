#pragma once

#include <QObject>
#include <QPointer>
#include <QWindow>

namespace pelko {

class WindowAppearance;

// The title bars Qt's Wayland plugin draws itself where the compositor draws none (GNOME,
// which offers no server-side decorations): Qt 6.4 paints each in the application
// palette's window and window text colours of the moment it makes it, so once `window`
// shows with such a bar they are set to the window's own, and the bars are made again when
// they change.
class QtTitleBar : public QObject {
    Q_OBJECT

public:
    QtTitleBar(QWindow &window, const WindowAppearance &appearance, QObject *parent = nullptr);

private:
    void follow();

    QPointer<QWindow> m_window;
    const WindowAppearance &m_appearance;
};

} // namespace pelko
