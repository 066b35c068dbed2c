#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace pelko {

class AppState;

// One card of the sidebar. What it shows is taken afresh once per turn of the event loop,
// however many changes that turn brought, and `changed` comes only when that differs from
// what it showed: a change that concerns another card, or one undone within the turn, says
// nothing. The card's own writes show at once (see refreshNow). The fresh look is a posted
// call, which the loop delivers in its next pass, or sooner where a frame is to be drawn
// (refreshPending).
class CardPresenter : public QObject {
    Q_OBJECT
    QML_ANONYMOUS

public:
    // Takes the card afresh now if a change waits for the end of the turn.
    void refreshPending();

Q_SIGNALS:
    void changed();

protected:
    explicit CardPresenter(AppState &state, QObject *parent = nullptr);

    [[nodiscard]] AppState &state() const { return m_state; }

    // Takes the card afresh at the end of the turn in which `signal` comes.
    template <typename Sender, typename Signal> void follow(const Sender *sender, Signal signal)
    {
        connect(sender, signal, this, &CardPresenter::scheduleRefresh);
    }
    // Takes the card afresh now, for a write it made itself: a picker that was just chosen
    // from reads its choice back at once, so the next arrow key, even in the same turn, steps
    // on from there.
    void refreshNow();
    // Takes afresh what the card shows; whether it differs from what it showed.
    virtual bool retake() = 0;

    template <typename T> static bool replace(T &shown, T fresh)
    {
        if (shown == fresh)
            return false;
        shown = std::move(fresh);
        return true;
    }

private:
    void scheduleRefresh();

    AppState &m_state;
    bool m_refreshQueued = false;
};

} // namespace pelko
