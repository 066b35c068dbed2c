#pragma once

#include "ExportedWindow.h"

#include <QDBusConnection>
#include <QObject>
#include <QStringList>

#include <functional>
#include <optional>

namespace pelko {

// The desktop's own file chooser through the XDG desktop portal
// (org.freedesktop.portal.FileChooser), which GNOME, KDE and the others answer with their
// own dialog, also inside a sandbox. Main thread only.
class PortalFileChooser : public QObject {
    Q_OBJECT

public:
    // One name and the shell patterns it stands for ("*.mp4").
    struct Filter {
        QString name;
        QStringList patterns;
    };

    struct Request {
        QString title;
        QString acceptLabel;
        bool directory = false;
        bool multiple = false;
        std::optional<QString> currentFolder;
        QList<Filter> filters;
        // The window the chooser belongs to, kept named until the portal answers.
        ExportedWindow parentWindow;
    };

    enum class Outcome {
        chosen,
        cancelled,
        // No portal answered: the caller shows a chooser of its own.
        unavailable,
    };
    // The chosen local paths with `chosen`, nothing otherwise.
    using Done = std::function<void(Outcome outcome, QStringList paths)>;

    explicit PortalFileChooser(QDBusConnection bus = QDBusConnection::sessionBus(),
                               QObject *parent = nullptr);

    // `done` runs once, later, on this thread.
    void open(const Request &request, Done done);

private:
    QDBusConnection m_bus;
    quint64 m_requests = 0;
};

} // namespace pelko
