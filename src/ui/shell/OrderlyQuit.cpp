#include "OrderlyQuit.h"

#include "state/AppState.h"

namespace pelko {

OrderlyQuit::OrderlyQuit(AppState &state, End end, QObject *parent)
    : QObject(parent)
    , m_state(state)
    , m_end(std::move(end))
{
    connect(&m_state.batch().engine(), &ConversionEngine::isRunningChanged, this, [this] {
        if (m_exitStatus)
            settle();
    });
}

void OrderlyQuit::quit(int exitStatus)
{
    if (m_exitStatus)
        return;
    m_exitStatus = exitStatus;
    // The batch this cancels goes on at the next start, when the user restores it.
    m_state.keepSessionAsItIs();
    settle();
}

// A batch that was waiting for the cancelled one to stop starts once it has: it is
// cancelled in its turn.
void OrderlyQuit::settle()
{
    const ConversionEngine &engine = m_state.batch().engine();
    if (!engine.isRunning())
        m_end(*m_exitStatus);
    else if (!engine.isCancelRequested())
        m_state.cancelConversion();
}

} // namespace pelko
