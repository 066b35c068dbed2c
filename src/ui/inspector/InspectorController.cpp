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

} // namespace pelko
