/*
 * Keeps the preset names and the last error for QML, and passes changes to the preset store.
 * Saving, removing and renaming all end in done, which reads the file again after a success or
 * shows the store's reason after a failure. Applying reads the file first, then changes the mode
 * and settings through the AppState.
 */
#include "PresetsController.h"

#include "state/AppState.h"

namespace pelko {

PresetsController::PresetsController(AppState &state, QString path, QObject *parent)
    : QObject(parent)
    , m_state(state)
    , m_store(std::move(path))
{
    connect(&m_state, &AppState::availableActionsChanged, this,
            &PresetsController::canApplyChanged);
    reload();
}

bool PresetsController::canApply() const
{
    return m_state.availableActions().switchMode;
}

void PresetsController::reload()
{
    QString reason;
    const std::optional<QList<Preset>> presets = m_store.load(reason);
    setError(presets ? QString() : reason);
    // A file that cannot be read offers no preset to apply.
    show(presets.value_or(QList<Preset>{}));
}

bool PresetsController::contains(const QString &name) const
{
    // Looks in the names last read, without opening the file.
    return m_names.contains(name);
}

bool PresetsController::save(const QString &name)
{
    QString reason;
    return done(m_store.save({name, m_state.userSettings().settings()}, reason), reason);
}

bool PresetsController::apply(const QString &name)
{
    QString reason;
    const std::optional<QList<Preset>> presets = m_store.load(reason);
    if (!presets)
        return done(false, reason);
    // The names are brought up to date before the search, so a preset that has since gone also
    // leaves the list.
    show(*presets);
    const auto found = PresetsFile::find(*presets, name);
    if (found == presets->cend())
        return done(false, PresetStore::noPreset(name));
    if (!canApply())
        return false;
    setError({});
    // The mode first, as its switch does (the queue keeps only what the mode takes), then
    // every setting exactly; how many files run at once is no preset's.
    ConversionSettings applied = found->settings;
    // With 2 jobs set now and 4 in the preset, 2 remains.
    applied.maxConcurrentJobs = m_state.userSettings().settings().maxConcurrentJobs;
    m_state.switchMode(applied.mode);
    m_state.setSettings(applied);
    return true;
}

bool PresetsController::remove(const QString &name)
{
    QString reason;
    return done(m_store.remove(name, reason), reason);
}

bool PresetsController::rename(const QString &from, const QString &to)
{
    QString reason;
    return done(m_store.rename(from, to, reason), reason);
}

bool PresetsController::done(bool changed, const QString &reason)
{
    // The reload also clears the error, or sets a new one if the file cannot be read; the result
    // still tells only whether the change was made.
    if (changed)
        reload();
    else
        setError(reason);
    return changed;
}

void PresetsController::show(const QList<Preset> &presets)
{
    QStringList names;
    for (const Preset &preset : presets)
        names.append(preset.name);
    // exchange returns the old list, and m_names already holds the new one when compared, so the
    // signal goes out only on a difference and its receivers read the new names.
    if (std::exchange(m_names, names) != m_names)
        Q_EMIT namesChanged();
}

void PresetsController::setError(const QString &reason)
{
    QString sentence = reason;
    // An empty reason means no error and has no first character to change. Otherwise "file is
    // locked" becomes "File is locked."
    if (!sentence.isEmpty()) {
        sentence[0] = sentence[0].toUpper();
        if (!sentence.endsWith(u'.'))
            sentence += u'.';
    }
    if (std::exchange(m_error, sentence) != m_error)
        Q_EMIT errorChanged();
}

} // namespace pelko
