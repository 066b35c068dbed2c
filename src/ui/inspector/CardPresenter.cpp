/*
 * Merges the changes of one event loop turn into a single refresh of the card.
 */
#include "CardPresenter.h"

namespace pelko {

CardPresenter::CardPresenter(AppState &state, QObject *parent)
    : QObject(parent)
    , m_state(state)
{
}

void CardPresenter::scheduleRefresh()
{
    if (std::exchange(m_refreshQueued, true))
        return;
    QMetaObject::invokeMethod(
        this, [this] { refreshPending(); }, Qt::QueuedConnection);
}

void CardPresenter::refreshPending()
{
    if (m_refreshQueued)
        refreshNow();
}

void CardPresenter::refreshNow()
{
    // Cleared before the card is retaken, so that a change set off by changed() queues a new
    // refresh.
    m_refreshQueued = false;
    if (retake())
        Q_EMIT changed();
}

} // namespace pelko
