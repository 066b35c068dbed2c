#include "MenuCommands.h"

#include "WindowTexts.h"
#include "state/AppState.h"

#include <QKeySequence>
#include <QSet>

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
    , m_enabled(enabled(state.queue().files().isEmpty(), state.batch().engine().isRunning()))
    , m_unfinishedCount(countUnfinished())
{
    connect(&m_state.queue(), &QueueStore::filesChanged, this, &MenuCommands::refresh);
    connect(&m_state.batch().engine(), &ConversionEngine::figuresChanged, this,
            &MenuCommands::refresh);
}

int MenuCommands::countUnfinished() const
{
    const ConversionEngine &engine = m_state.batch().engine();
    return engine.isRunning() ? int(engine.unfinishedCount()) : 0;
}

void MenuCommands::refresh()
{
    if (const int unfinished = countUnfinished(); unfinished != m_unfinishedCount) {
        m_unfinishedCount = unfinished;
        Q_EMIT unfinishedCountChanged();
    }
    const Enabled now =
        enabled(m_state.queue().files().isEmpty(), m_state.batch().engine().isRunning());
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
        if (chosen >= 0)
            taken.insert(title[chosen].toLower());
        marked.append(result);
    }
    return marked;
}

int MenuCommands::entryWithMnemonic(const QStringList &marked, const QString &typed)
{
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
