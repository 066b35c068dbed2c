#pragma once

#include <QMargins>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

class QWindow;

namespace pelko {

class PreferenceStore;

// The main window's size and position, kept in the preference store between starts.
class WindowPlacement : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the application")

public:
    static constexpr const char *geometryKey = "pelko.windowGeometry";

    explicit WindowPlacement(PreferenceStore &preferences, QObject *parent = nullptr);

    // `stored` moved and shrunk so that it lies in `area` with its `frame`, yet never
    // smaller than `minimum`.
    [[nodiscard]] static QRect placedWithin(const QRect &stored, const QRect &area,
                                            const QSize &minimum, const QMargins &frame);

    // Gives the window, before it shows, its stored place on the screen that holds it
    // (else the window's own), and keeps each later change a moment after it settles.
    Q_INVOKABLE void keep(QWindow *window);
    // Keeps a change still waiting: the window is closing.
    Q_INVOKABLE void storeNow();

private:
    PreferenceStore &m_preferences;
    QPointer<QWindow> m_window;
    QTimer m_settle;
    bool m_changed = false;
};

} // namespace pelko
