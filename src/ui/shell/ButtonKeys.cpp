/*
 * Turns an unmodified Return or Enter on a focused, enabled button into a Space press and release
 * sent to its window.
 */
#include "ButtonKeys.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QQuickItem>
#include <QQuickWindow>

namespace pelko {

bool ButtonKeys::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease)
        return false;
    const auto *key = static_cast<QKeyEvent *>(event);
    // The keypad's Enter carries KeypadModifier, so that one is masked out; Ctrl+Return, for
    // example, passes through.
    if ((key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) ||
        (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
        return false;
    // Only the event as the window gets it counts. The Space events sent below pass this filter
    // too, but fail the key test above and so cannot recurse.
    auto *window = qobject_cast<QQuickWindow *>(watched);
    QQuickItem *focus = window ? window->activeFocusItem() : nullptr;
    if (!focus || !focus->inherits("QQuickAbstractButton") || !focus->isEnabled())
        return false;
    // One press and release on the key's press; its repeats and release are spent.
    if (event->type() == QEvent::KeyPress && !key->isAutoRepeat()) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
        QCoreApplication::sendEvent(window, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
        QCoreApplication::sendEvent(window, &release);
    }
    return true;
}

} // namespace pelko
