/*
 * Asks the file manager over the session bus to show the item and returns at once; `onFailure`
 * runs later, only if both that call and opening the folder fail.
 */
#include "FreedesktopFileViewer.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

namespace pelko {

void FreedesktopFileViewer::revealItem(const QString &path, std::function<void()> onFailure)
{
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"),
        QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << QStringList{QUrl::fromLocalFile(path).toString()} << QString();
    // Never waited for: a file manager that is slow to start must not freeze a window.
    auto *watcher =
        new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call, 5000));
    // The lambda holds its own copies and not the viewer, which may be gone by then. The
    // parentless watcher deletes itself.
    QObject::connect(
        watcher, &QDBusPendingCallWatcher::finished, watcher,
        [watcher, folder = QFileInfo(path).absolutePath(), onFailure = std::move(onFailure)] {
            // No reply within 5000 ms counts as an error too.
            if (watcher->isError() && !QDesktopServices::openUrl(QUrl::fromLocalFile(folder)))
                onFailure();
            watcher->deleteLater();
        });
}

} // namespace pelko
