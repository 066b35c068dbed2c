/*
 * Derives the summary and the button from the settings, the queue, the engine and the available
 * actions, following a signal of each. act() then starts or cancels through AppState.
 */
#include "FooterPresenter.h"

#include "state/AppState.h"

namespace pelko {

FooterPresenter::FooterPresenter(AppState &state, QObject *parent)
    : CardPresenter(state, parent)
{
    follow(&state.userSettings(), &UserSettings::settingsChanged);
    follow(&state.queue(), &QueueStore::filesChanged);
    follow(&state, &AppState::availableActionsChanged);
    follow(&state.batch().engine(), &ConversionEngine::isRunningChanged);
    refreshNow();
}

FooterPresenter::Shown FooterPresenter::current() const
{
    return {.summaryText = InspectorTexts::summaryText(state().userSettings().settings()),
            .running = state().batch().engine().isRunning(),
            .action = InspectorTexts::footerAction(state().userSettings().settings().mode,
                                                   state().queue().files().size(),
                                                   state().availableActions())};
}

void FooterPresenter::act()
{
    // Goes by what the button last showed, not by the present state, so a click does what its
    // title said even while a refresh is still queued.
    if (m_shown.action.cancels)
        state().cancelConversion();
    else
        state().startConversion();
    refreshNow();
}

} // namespace pelko
