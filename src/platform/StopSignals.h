#pragma once

#include <QObject>
#include <QSocketNotifier>

#include <memory>

namespace pelko {

// SIGINT, SIGTERM and SIGHUP as a signal on the main thread's event loop, for both
// programs: each stops its work in order instead of dying with hidden temporary files.
class StopSignals : public QObject {
    Q_OBJECT

public:
    // Installs the handlers once, first thing in main: a stop signal that comes before the
    // event loop runs waits for it. False when that could not be set up; the signals then
    // keep their default action.
    static bool catchSignals();

    // Reports the signals caught since catchSignals(); nothing without it.
    explicit StopSignals(QObject *parent = nullptr);

Q_SIGNALS:
    // Once for every stop signal that came, with its number.
    void received(int signal);

private:
    std::unique_ptr<QSocketNotifier> m_notifier;
};

} // namespace pelko
