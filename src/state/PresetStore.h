#pragma once

#include "model/Presets.h"

#include <functional>

namespace pelko {

// The user's presets, kept in one file of the config folder. Every change reads the file,
// changes the list and writes it whole, atomically; a file that cannot be read is refused
// and stays as it is.
class PresetStore {
public:
    // `$XDG_CONFIG_HOME/pelko-converter/presets.json`, by default in `~/.config`.
    [[nodiscard]] static QString defaultPath();

    explicit PresetStore(QString path = defaultPath());

    [[nodiscard]] const QString &path() const { return m_path; }

    // The stored presets, none when there is no file yet; absent with the reason in `error`
    // for a file that is refused.
    [[nodiscard]] std::optional<QList<Preset>> load(QString &error) const;
    // Reads the list, lets `change` change it (false with `error` leaves the file alone) and
    // writes it back.
    [[nodiscard]] bool update(const std::function<bool(QList<Preset> &, QString &)> &change,
                              QString &error) const;
    // Keeps `preset` in place of the one of its name; refused for a name that cannot be one.
    [[nodiscard]] bool save(const Preset &preset, QString &error) const;
    [[nodiscard]] bool remove(const QString &name, QString &error) const;
    // Gives the preset `from` the name `to`, refused where another preset has it.
    [[nodiscard]] bool rename(const QString &from, const QString &to, QString &error) const;

    // The reason for a name that none of the presets has.
    [[nodiscard]] static QString noPreset(const QString &name);

    // The presets a file of ours holds (an export, or a presets file), refused as the store
    // refuses its own.
    [[nodiscard]] static std::optional<QList<Preset>> readFile(const QString &path, QString &error);
    // Writes `presets` as a new file at `path`: refused where anything is there already.
    [[nodiscard]] static bool exportTo(const QString &path, const QList<Preset> &presets,
                                       QString &error);

private:
    QString m_path;
};

} // namespace pelko
