#pragma once

#include <QObject>

#include <optional>

namespace pelko {

class AppState;

// Ends the program when it is told to from outside (a stop signal, its window destroyed by
// another client): the running batch is cancelled through the state, the engine stops its
// ffmpeg children and removes their temporary files, and only then does the event loop
// end, with the status of the first request.
class OrderlyQuit : public QObject {
    Q_OBJECT

public:
    explicit OrderlyQuit(AppState &state, QObject *parent = nullptr);

    // Later requests while the batch winds down change nothing.
    void quit(int exitStatus);

private:
    void settle();

    AppState &m_state;
    std::optional<int> m_exitStatus;
};

} // namespace pelko
