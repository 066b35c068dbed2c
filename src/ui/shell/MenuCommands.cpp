#include "MenuCommands.h"

#include "WindowTexts.h"
#include "state/AppState.h"

namespace pelko {

MenuCommands::Enabled MenuCommands::enabled(bool queueIsEmpty, bool engineIsRunning)
{
    return Enabled{
        .clearQueue = !queueIsEmpty && !engineIsRunning,
        .startConversion = !queueIsEmpty && !engineIsRunning,
        .cancelConversion = engineIsRunning,
        .switchMode = !engineIsRunning,
    };
}

MenuCommands::MenuCommands(AppState &state, std::function<void()> quitInOrder, QObject *parent)
    : QObject(parent)
    , m_state(state)
    , m_quitInOrder(std::move(quitInOrder))
    , m_enabled(enabled(state.files().isEmpty(), state.engine().isRunning()))
    , m_unfinishedCount(countUnfinished())
{
    connect(&m_state, &AppState::filesChanged, this, &MenuCommands::refresh);
    connect(&m_state, &AppState::engineChanged, this, &MenuCommands::refresh);
}

int MenuCommands::countUnfinished() const
{
    const ConversionEngine &engine = m_state.engine();
    return engine.isRunning() ? int(engine.unfinishedCount()) : 0;
}

void MenuCommands::refresh()
{
    if (const int unfinished = countUnfinished(); unfinished != m_unfinishedCount) {
        m_unfinishedCount = unfinished;
        Q_EMIT unfinishedCountChanged();
    }
    const Enabled now = enabled(m_state.files().isEmpty(), m_state.engine().isRunning());
    if (now == m_enabled)
        return;
    m_enabled = now;
    Q_EMIT enabledChanged();
}

QStringList MenuCommands::appearanceTitles()
{
    QStringList titles;
    for (AppearanceMode mode : allCases<AppearanceMode>())
        titles.append(WindowTexts::appearanceName(mode));
    return titles;
}

QString MenuCommands::quitQuestion() const
{
    return WindowTexts::quitQuestion(m_unfinishedCount);
}

void MenuCommands::addFiles()
{
    m_state.presentFilePicker();
}

void MenuCommands::addFolder()
{
    m_state.presentFolderPickerForAdd();
}

void MenuCommands::clearQueue()
{
    if (m_enabled.clearQueue)
        m_state.clearFiles();
}

void MenuCommands::startConversion()
{
    if (m_enabled.startConversion)
        m_state.startConversion();
}

void MenuCommands::cancelConversion()
{
    if (m_enabled.cancelConversion)
        m_state.cancelConversion();
}

void MenuCommands::quitInOrder()
{
    m_quitInOrder();
}

} // namespace pelko
