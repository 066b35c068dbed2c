#pragma once

#include "state/PresetStore.h"

#include <QObject>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

namespace pelko {

class AppState;

// The window's presets: the names in the presets file, and saving the settings of now
// under a name, applying one, removing and renaming. Each call reads the file afresh, as
// the command line may have changed it; a file that is refused stays as it is, and its
// reason is the error until the next call that succeeds.
class PresetsController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the application")

    Q_PROPERTY(QStringList names READ names NOTIFY namesChanged)
    Q_PROPERTY(QString error READ error NOTIFY errorChanged)
    // Applying may change the mode, which is not allowed while a batch runs.
    Q_PROPERTY(bool canApply READ canApply NOTIFY canApplyChanged)

public:
    PresetsController(AppState &state, QString path, QObject *parent = nullptr);

    [[nodiscard]] const QStringList &names() const { return m_names; }
    [[nodiscard]] const QString &error() const { return m_error; }
    [[nodiscard]] bool canApply() const;

    // Reads the file again.
    Q_INVOKABLE void reload();
    Q_INVOKABLE [[nodiscard]] bool contains(const QString &name) const;
    // Keeps every setting of now under `name`, in place of a preset of that name.
    Q_INVOKABLE bool save(const QString &name);
    // Sets the mode and every setting to the preset's, as the command line's --preset.
    Q_INVOKABLE bool apply(const QString &name);
    Q_INVOKABLE bool remove(const QString &name);
    // Refused where `to` names another preset already.
    Q_INVOKABLE bool rename(const QString &from, const QString &to);
    Q_INVOKABLE void clearError() { setError({}); }

Q_SIGNALS:
    void namesChanged();
    void errorChanged();
    void canApplyChanged();

private:
    // The outcome of a change of the file: the names read afresh, else the reason told.
    bool done(bool changed, const QString &reason);
    void show(const QList<Preset> &presets);
    // A reason of the store, as a sentence.
    void setError(const QString &reason);

    AppState &m_state;
    PresetStore m_store;
    QStringList m_names;
    QString m_error;
};

} // namespace pelko
