#include "InspectorController.h"

namespace pelko {

InspectorController::InspectorController(AppState &state, QObject *parent)
    : QObject(parent)
    , m_video(state)
    , m_audio(state)
    , m_destination(state)
    , m_footer(state)
{
}

void InspectorController::paintedIn(QQuickWindow *window)
{
    if (window)
        window->installEventFilter(this);
    // Bindings made before the turn's changes reached the cards take them in before the
    // first frame is laid out.
    refreshPending();
}

void InspectorController::refreshPending()
{
    for (CardPresenter *card :
         std::initializer_list<CardPresenter *>{&m_video, &m_audio, &m_destination, &m_footer})
        card->refreshPending();
}

bool InspectorController::eventFilter(QObject *watched, QEvent *event)
{
    // A frame is drawn on exposure and on an update request.
    if (event->type() == QEvent::Expose || event->type() == QEvent::UpdateRequest)
        refreshPending();
    return QObject::eventFilter(watched, event);
}

} // namespace pelko
