#pragma once

#include <QCoreApplication>
#include <QObject>

#include <functional>
#include <optional>

namespace pelko {

class AppState;

// Ends the program in order (a stop signal, its window destroyed by another client, the
// user's confirmed quit during a batch): the running batch is cancelled through the
// state, the engine stops its ffmpeg children and removes their temporary files, and only
// then is `end` called, with the status of the first request. The session journal keeps the
// session as it was when the quit was asked.
class OrderlyQuit : public QObject {
    Q_OBJECT

public:
    using End = std::function<void(int exitStatus)>;

    // Tests pass an `end` that records instead of ending the event loop.
    explicit OrderlyQuit(AppState &state, End end = &QCoreApplication::exit,
                         QObject *parent = nullptr);

    // Later requests while the batch winds down change nothing.
    void quit(int exitStatus);

private:
    void settle();

    AppState &m_state;
    End m_end;
    std::optional<int> m_exitStatus;
};

} // namespace pelko
