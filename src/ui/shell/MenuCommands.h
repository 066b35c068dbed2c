#pragma once

#include <QObject>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <functional>

namespace pelko {

class AppState;

// The menu bar's view of the state: which commands may run now, and the operations of
// the state and its engine that they call. Quitting during a batch asks first.
class MenuCommands : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the application")

    Q_PROPERTY(bool canClearQueue READ canClearQueue NOTIFY enabledChanged)
    Q_PROPERTY(bool canStartConversion READ canStartConversion NOTIFY enabledChanged)
    Q_PROPERTY(bool canCancelConversion READ canCancelConversion NOTIFY enabledChanged)
    Q_PROPERTY(bool canSwitchMode READ canSwitchMode NOTIFY enabledChanged)
    // "Auto", "Light", "Dark", in the order of the appearance modes.
    Q_PROPERTY(QStringList appearanceTitles READ appearanceTitles CONSTANT)
    // The jobs of a running batch not yet finished; 0 when nothing runs, and quitting
    // needs no question.
    Q_PROPERTY(int unfinishedCount READ unfinishedCount NOTIFY unfinishedCountChanged)
    Q_PROPERTY(QString quitQuestion READ quitQuestion NOTIFY unfinishedCountChanged)

public:
    // `quitInOrder` cancels the batch and ends the program once its children are gone.
    MenuCommands(AppState &state, std::function<void()> quitInOrder, QObject *parent = nullptr);

    [[nodiscard]] bool canClearQueue() const;
    [[nodiscard]] bool canStartConversion() const;
    [[nodiscard]] bool canCancelConversion() const;
    [[nodiscard]] bool canSwitchMode() const;

    [[nodiscard]] static QStringList appearanceTitles();
    // The titles of one menu's entries, each with a letter of its own marked by '&' (the
    // first letter of a word where one is free, else any free letter), as the entries of
    // desktop menus underline the key that chooses them; a literal '&' is doubled.
    Q_INVOKABLE [[nodiscard]] static QStringList mnemonicTitles(const QStringList &titles);
    // The entry of such titles whose marked letter is the typed text, whatever its case;
    // -1 for none.
    Q_INVOKABLE [[nodiscard]] static int entryWithMnemonic(const QStringList &marked,
                                                           const QString &typed);
    [[nodiscard]] int unfinishedCount() const { return m_unfinishedCount; }
    [[nodiscard]] QString quitQuestion() const;

    Q_INVOKABLE void addFiles();
    Q_INVOKABLE void addFolder();
    Q_INVOKABLE void clearQueue();
    Q_INVOKABLE void startConversion();
    Q_INVOKABLE void cancelConversion();
    // The user's answer to the quit question.
    Q_INVOKABLE void quitInOrder();

Q_SIGNALS:
    void enabledChanged();
    void unfinishedCountChanged();

private:
    void refreshUnfinished();

    [[nodiscard]] int countUnfinished() const;

    AppState &m_state;
    std::function<void()> m_quitInOrder;
    int m_unfinishedCount = 0;
};

} // namespace pelko
