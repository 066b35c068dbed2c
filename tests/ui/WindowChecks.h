#pragma once

#include "AppController.h"

#include <QAccessible>
#include <QColor>
#include <QCoreApplication>
#include <QCursor>
#include <QDir>
#include <QImage>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QVariantMap>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace pelko::uitest {

// Main.qml for the controller, not yet waited for; the caller owns the window.
inline QQuickWindow *createMainWindow(QQmlEngine &engine, AppController *controller,
                                      QVariantMap properties = {})
{
    // The pointer rests away from the window, as nothing would show hovered in a picture.
    QCursor::setPos(-1000, -1000);
    QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/Pelko/Main.qml")));
    properties.insert(QStringLiteral("controller"), QVariant::fromValue(controller));
    QObject *root = component.createWithInitialProperties(properties);
    if (!root)
        qFatal("%s", qPrintable(component.errorString()));
    auto *window = qobject_cast<QQuickWindow *>(root);
    if (!window)
        qFatal("Main.qml is not a window");
    return window;
}

// Delivers what the window has gathered in this turn of the event loop into one change (the
// sidebar's cards), as the loop's next pass would. Only posted events are delivered and no
// timer fires, so no frame is drawn and no animation moves before a picture taken next.
inline void finishTurn()
{
    QCoreApplication::sendPostedEvents();
}

// The visible item of that text, the first found; menu titles match without their
// mnemonic's '&'.
inline QQuickItem *itemWithText(QQuickItem *root, const QString &text)
{
    if (root->property("text").toString().remove(u'&') == text && root->isVisible())
        return root;
    for (QQuickItem *child : root->childItems()) {
        if (QQuickItem *found = itemWithText(child, text))
            return found;
    }
    return nullptr;
}

// Writes the picture to the build's screenshots folder for people to see.
inline void saveScreenshot(const QImage &image, const QString &name)
{
    QDir().mkpath(QStringLiteral(PELKO_SCREENSHOT_DIR));
    image.save(QStringLiteral(PELKO_SCREENSHOT_DIR "/") + name + QStringLiteral(".png"));
}

// The window's picture as it would paint it next, also written to the screenshots folder.
inline QImage saveScreenshot(QQuickWindow *window, const QString &name)
{
    finishTurn();
    const QImage image = window->grabWindow();
    saveScreenshot(image, name);
    return image;
}

// The scene is drawn over an opaque window, so colours are compared as composited.
inline bool nearColor(const QColor &actual, const QColor &expected, int tolerance = 2)
{
    return std::abs(actual.red() - expected.red()) <= tolerance &&
           std::abs(actual.green() - expected.green()) <= tolerance &&
           std::abs(actual.blue() - expected.blue()) <= tolerance;
}

// WCAG relative luminance of an opaque colour.
inline double luminance(const QColor &color)
{
    const auto linear = [](double c) {
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(color.redF()) + 0.7152 * linear(color.greenF()) +
           0.0722 * linear(color.blueF());
}

// WCAG contrast ratio, from 1 (the same) to 21 (black on white).
inline double contrastRatio(const QColor &a, const QColor &b)
{
    const double first = luminance(a);
    const double second = luminance(b);
    return (std::max(first, second) + 0.05) / (std::min(first, second) + 0.05);
}

inline QByteArray describe(const QColor &actual, const QColor &expected)
{
    return (actual.name() + QStringLiteral(" instead of ") + expected.name()).toLatin1();
}

// `over` with `color` drawn on it at the colour's alpha times `opacity`.
inline QColor blended(const QColor &color, double opacity, const QColor &over)
{
    const double a = color.alphaF() * opacity;
    return QColor::fromRgbF(float(color.redF() * a + over.redF() * (1 - a)),
                            float(color.greenF() * a + over.greenF() * (1 - a)),
                            float(color.blueF() * a + over.blueF() * (1 - a)));
}

// `root` and every item below it in the visual tree, parents first (list rows are not
// their list's QObject children, so findChildren misses them).
inline QList<QQuickItem *> visualTree(QQuickItem *root)
{
    QList<QQuickItem *> items{root};
    for (qsizetype i = 0; i < items.size(); ++i)
        items += items[i]->childItems();
    return items;
}

inline QList<QAccessibleInterface *> accessibleTree(QAccessibleInterface *root)
{
    QList<QAccessibleInterface *> all{root};
    for (int i = 0; i < root->childCount(); ++i) {
        if (QAccessibleInterface *child = root->child(i))
            all += accessibleTree(child);
    }
    return all;
}

// The class of the first visible control of these roles that has no accessible name;
// empty when every one has a name.
inline QString unnamedControl(QWindow *window, const QList<QAccessible::Role> &roles)
{
    for (QAccessibleInterface *item :
         accessibleTree(QAccessible::queryAccessibleInterface(window))) {
        if (roles.contains(item->role()) && !item->state().invisible &&
            item->text(QAccessible::Name).isEmpty())
            return item->object() ? QString::fromLatin1(item->object()->metaObject()->className())
                                  : QStringLiteral("a control");
    }
    return {};
}

} // namespace pelko::uitest
