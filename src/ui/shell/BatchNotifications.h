#pragma once

#include <QObject>
#include <QString>

#include <functional>

namespace pelko {

class AppState;
class LauncherProgress;
class Notifier;

// Tells the desktop about batches: the launcher entry shows the progress while one runs,
// and a batch that ends while the window is not in front gets one notification, whose
// click brings the window back.
class BatchNotifications : public QObject {
    Q_OBJECT

public:
    struct Services {
        Notifier *notifier = nullptr;
        LauncherProgress *launcher = nullptr;
        std::function<bool()> windowIsActive;
        std::function<void()> showWindow;
    };

    // The notification's texts from the engine's figures.
    [[nodiscard]] static QString title(qsizetype completed, qsizetype total);
    // "Output: 12.4 MB · Saved 40% · 1 failed", each part only when it applies.
    [[nodiscard]] static QString body(qsizetype completed, qsizetype failed, qint64 inputBytes,
                                      qint64 outputBytes);

    BatchNotifications(AppState &state, Services services, QObject *parent = nullptr);

private:
    void engineChanged();

    AppState &m_state;
    Services m_services;
    bool m_running = false;
};

} // namespace pelko
