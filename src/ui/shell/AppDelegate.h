#pragma once

#include "platform/desktop/LaunchActivation.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QWindow>

#include <functional>

namespace pelko {

class AppController;
class SingleInstance;

// Files opened with the application: given on the command line or forwarded by a later
// start. Until the main window has appeared they wait, in the order they came.
class AppDelegate : public QObject {
    Q_OBJECT

public:
    using OpenURLs = std::function<void(const QList<QUrl> &)>;

    using QObject::QObject;

    // The user opened these files with the application.
    void openURLs(const QList<QUrl> &urls);
    [[nodiscard]] const QList<QUrl> &pendingURLs() const { return m_pendingURLs; }
    [[nodiscard]] bool hasOpenURLs() const { return static_cast<bool>(m_onOpenURLs); }

    // Once `window` has appeared, opened files go to the controller's queue on a later
    // turn of the event loop, those that waited first.
    void attachWindow(QWindow *window, AppController *controller);
    // Paths forwarded by a later start are opened and bring the window to the front, with
    // what that start's launcher gave it to do so.
    void takeForwardedFiles(SingleInstance &instance);
    void bringWindowToFront(const LaunchActivation &launch = {});

private:
    void windowAppeared(AppController *controller);

    OpenURLs m_onOpenURLs;
    QList<QUrl> m_pendingURLs;
    QPointer<QWindow> m_window;
};

} // namespace pelko
