/*
 * Gives the menus their enabled states, titles and commands by forwarding to the application
 * state. Two signals keep the bindings fresh: a change in the available actions is passed straight
 * on, while the engine's figures go through a cached count of unfinished jobs. The mnemonic
 * helpers keep no state: one marks a menu's titles, the other finds the entry for a typed letter
 * in those marked titles.
 */
#include "MenuCommands.h"

#include "WindowTexts.h"
#include "state/AppState.h"

#include <QKeySequence>
#include <QSet>

namespace pelko {

MenuCommands::MenuCommands(AppState &state, std::function<void()> quitInOrder, QObject *parent)
    : QObject(parent)
    , m_state(state)
    , m_quitInOrder(std::move(quitInOrder))
    , m_unfinishedCount(countUnfinished())
{
    connect(&m_state, &AppState::availableActionsChanged, this, &MenuCommands::enabledChanged);
    connect(&m_state.batch().engine(), &ConversionEngine::figuresChanged, this,
            &MenuCommands::refreshUnfinished);
}

bool MenuCommands::canClearQueue() const
{
    return m_state.availableActions().clear;
}

bool MenuCommands::canStartConversion() const
{
    return m_state.availableActions().start;
}

bool MenuCommands::canCancelConversion() const
{
    return m_state.availableActions().cancel;
}

bool MenuCommands::canSwitchMode() const
{
    return m_state.availableActions().switchMode;
}

int MenuCommands::countUnfinished() const
{
    const ConversionEngine &engine = m_state.batch().engine();
    return engine.isRunning() ? int(engine.unfinishedCount()) : 0;
}

void MenuCommands::refreshUnfinished()
{
    // The figures can change without altering this count, so bindings are notified only when it
    // differs.
    if (const int unfinished = countUnfinished(); unfinished != m_unfinishedCount) {
        m_unfinishedCount = unfinished;
        Q_EMIT unfinishedCountChanged();
    }
}

QStringList MenuCommands::appearanceTitles()
{
    QStringList titles;
    for (AppearanceMode mode : allCases<AppearanceMode>())
        titles.append(WindowTexts::appearanceName(mode));
    return titles;
}

// Titles are served in order, so earlier ones get first pick. For "Clear" and "Cancel" the first
// takes C; the second finds its only word start taken and falls back to its next free letter,
// giving "C&ancel". A title with no free letter stays unmarked.
QStringList MenuCommands::mnemonicTitles(const QStringList &titles)
{
    QSet<QChar> taken;
    QStringList marked;
    for (const QString &title : titles) {
        const auto isFree = [&](qsizetype at) {
            return title[at].isLetterOrNumber() && !taken.contains(title[at].toLower());
        };
        qsizetype chosen = -1;
        for (qsizetype at = 0; at < title.size() && chosen < 0; ++at) {
            if (isFree(at) && (at == 0 || !title[at - 1].isLetterOrNumber()))
                chosen = at;
        }
        for (qsizetype at = 0; at < title.size() && chosen < 0; ++at) {
            if (isFree(at))
                chosen = at;
        }
        QString result;
        for (qsizetype at = 0; at < title.size(); ++at) {
            if (at == chosen)
                result += u'&';
            result += title[at] == u'&' ? QStringLiteral("&&") : QString(title[at]);
        }
        // Stored in lower case, as isFree compares, so "C" and "c" count as one key.
        if (chosen >= 0)
            taken.insert(title[chosen].toLower());
        marked.append(result);
    }
    return marked;
}

int MenuCommands::entryWithMnemonic(const QStringList &marked, const QString &typed)
{
    // Building the typed text into a mnemonic makes both sides key sequences, which ignore case:
    // "c" matches "&Clear". Empty text or a lone "&" gives an empty sequence, which would
    // otherwise equal that of an unmarked title.
    const QKeySequence key = QKeySequence::mnemonic(u'&' + typed);
    if (typed.size() != 1 || key.isEmpty())
        return -1;
    for (qsizetype i = 0; i < marked.size(); ++i) {
        if (QKeySequence::mnemonic(marked[i]) == key)
            return int(i);
    }
    return -1;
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
    m_state.clearFiles();
}

void MenuCommands::startConversion()
{
    m_state.startConversion();
}

void MenuCommands::cancelConversion()
{
    // Checked again at the call, so a request that arrives after cancelling has become unavailable
    // does nothing.
    if (canCancelConversion())
        m_state.cancelConversion();
}

void MenuCommands::quitInOrder()
{
    m_quitInOrder();
}

} // namespace pelko
