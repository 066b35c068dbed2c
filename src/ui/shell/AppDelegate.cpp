/*
 * Collects the files the user opens and hands them to the controller once the window is visible.
 * Until then openURLs fills a waiting list; windowAppeared installs the handler that replaces it
 * and then drains the list through that handler. Files forwarded by a later start take the same
 * path before the window is raised.
 */
#include "AppDelegate.h"

#include "AppController.h"
#include "platform/desktop/SingleInstance.h"

#include <QTimer>

namespace pelko {

void AppDelegate::openURLs(const QList<QUrl> &urls)
{
    if (m_onOpenURLs)
        m_onOpenURLs(urls);
    else
        m_pendingURLs.append(urls);
}

void AppDelegate::attachWindow(QWindow *window, AppController *controller)
{
    m_window = window;
    if (window->isVisible()) {
        windowAppeared(controller);
        return;
    }
    // The lambda needs the handle that connect has yet to return, so both share it on the heap.
    // Disconnecting at the first show keeps a later hide and show from installing the handler
    // again.
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = connect(window, &QWindow::visibleChanged, this,
                          [this, controller, connection](bool visible) {
                              if (!visible)
                                  return;
                              disconnect(*connection);
                              windowAppeared(controller);
                          });
}

void AppDelegate::windowAppeared(AppController *controller)
{
    QPointer<AppController> target(controller);
    m_onOpenURLs = [target](const QList<QUrl> &urls) {
        QStringList paths;
        for (const QUrl &url : urls) {
            if (url.isLocalFile())
                paths.append(url.toLocalFile());
        }
        QTimer::singleShot(0, target, [target, paths] {
            if (target)
                target->openFiles(paths);
        });
    };
    if (!m_pendingURLs.isEmpty())
        m_onOpenURLs(std::exchange(m_pendingURLs, {}));
}

void AppDelegate::takeForwardedFiles(SingleInstance &instance)
{
    connect(&instance, &SingleInstance::forwarded, this, [this](const ForwardedStart &start) {
        QList<QUrl> urls;
        for (const QString &path : start.paths)
            urls.append(QUrl::fromLocalFile(path));
        // A start without files still raises the window.
        if (!urls.isEmpty())
            openURLs(urls);
        bringWindowToFront(start.launch);
    });
}

void AppDelegate::bringWindowToFront(const LaunchActivation &launch)
{
    if (m_window)
        bringToFront(*m_window, launch);
}

} // namespace pelko
