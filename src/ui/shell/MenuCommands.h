#pragma once

#include <QObject>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

namespace pelko {

class AppState;

// The menu bar's view of the state: which commands may run now, and the operations of
// the state and its engine that they call.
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

public:
    struct Enabled {
        bool clearQueue = false;
        bool startConversion = false;
        bool cancelConversion = false;
        bool switchMode = false;

        friend bool operator==(const Enabled &, const Enabled &) = default;
    };

    [[nodiscard]] static Enabled enabled(bool queueIsEmpty, bool engineIsRunning);

    explicit MenuCommands(AppState &state, QObject *parent = nullptr);

    [[nodiscard]] bool canClearQueue() const { return m_enabled.clearQueue; }
    [[nodiscard]] bool canStartConversion() const { return m_enabled.startConversion; }
    [[nodiscard]] bool canCancelConversion() const { return m_enabled.cancelConversion; }
    [[nodiscard]] bool canSwitchMode() const { return m_enabled.switchMode; }

    [[nodiscard]] static QStringList appearanceTitles();

    Q_INVOKABLE void addFiles();
    Q_INVOKABLE void addFolder();
    Q_INVOKABLE void clearQueue();
    Q_INVOKABLE void startConversion();
    Q_INVOKABLE void cancelConversion();

Q_SIGNALS:
    void enabledChanged();

private:
    void refresh();

    AppState &m_state;
    Enabled m_enabled;
};

} // namespace pelko
