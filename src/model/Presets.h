#pragma once

#include "ConversionSettings.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace pelko {

// A named set of conversion settings: every setting of `SettingFields`, the mode among them.
// Where results go and how many files run at once stay each machine's own.
struct Preset {
    QString name;
    ConversionSettings settings;

    friend bool operator==(const Preset &, const Preset &) = default;
};

// The presets file: {"version": 1, "presets": [{"name": ..., "settings": {...}}]}, the
// settings by their job-line keys and value names.
namespace PresetsFile {
constexpr int version = 1;
// A larger file, more presets or a longer name is refused as a whole.
constexpr qint64 maxBytes = 1024 * 1024;
constexpr qsizetype maxCount = 1000;
constexpr qsizetype maxNameLength = 100;

// Why `name` cannot name a preset (empty, too long, a control character); none when it can.
[[nodiscard]] std::optional<QString> nameProblem(const QString &name);

// The presets of a file's bytes; none with the reason in `error` for a file that is not
// such JSON, of a newer version, over the limits, names a preset twice, or holds a setting
// or value that is none of ours. Settings a preset leaves out take their defaults.
[[nodiscard]] std::optional<QList<Preset>> parse(const QByteArray &bytes, QString &error);
[[nodiscard]] QByteArray serialize(const QList<Preset> &presets);

// The preset named exactly `name`, or the end.
[[nodiscard]] QList<Preset>::const_iterator find(const QList<Preset> &presets, const QString &name);
// `preset` in place of the one of its name, else added at the end.
void put(QList<Preset> &presets, const Preset &preset);
} // namespace PresetsFile

} // namespace pelko
