/*
 * Loads, edits and writes back a list of presets, with the file as the only copy: the object holds
 * just its path, so each call sees what is on disk at that moment. Saving, removing and renaming
 * each pass a small edit to the shared read-change-write step, which writes only if the edit
 * accepts. Failures come back as an absent value or false, with a sentence for the user in the
 * error argument.
 */
#include "PresetStore.h"

#include "platform/SmallFiles.h"

#include <QDir>
#include <QFileInfo>

#include <sys/stat.h>

namespace pelko {

QString PresetStore::defaultPath()
{
    // As the XDG base directories have it: a relative value counts as none.
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    // An unset or empty variable is not an absolute path either, so it takes the same fallback:
    // with the home folder /home/u, the file is /home/u/.config/pelko-converter/presets.json.
    if (!QDir::isAbsolutePath(config))
        config = QDir::homePath() + QStringLiteral("/.config");
    return config + QStringLiteral("/pelko-converter/presets.json");
}

PresetStore::PresetStore(QString path)
    : m_path(std::move(path))
{
}

std::optional<QList<Preset>> PresetStore::readFile(const QString &path, QString &error)
{
    // Filled by whichever step fails, the size-limited read or the parse; either way the list
    // stays absent and the reason ends up in the error.
    QString reason;
    std::optional<QList<Preset>> presets;
    if (const std::optional<QByteArray> bytes =
            readRegularFile(path, PresetsFile::maxBytes, reason))
        presets = PresetsFile::parse(*bytes, reason);
    if (!presets)
        error = QStringLiteral("cannot read the presets in %1: %2").arg(path, reason);
    return presets;
}

std::optional<QList<Preset>> PresetStore::load(QString &error) const
{
    struct stat status {};
    // lstat does not follow links, so a dangling link at the path is not taken for a store with no
    // file yet. Any failure other than ENOENT also goes on to the read, which reports it.
    if (::lstat(QFile::encodeName(m_path).constData(), &status) != 0 && errno == ENOENT)
        return QList<Preset>{};
    return readFile(m_path, error);
}

bool PresetStore::update(const std::function<bool(QList<Preset> &, QString &)> &change,
                         QString &error) const
{
    std::optional<QList<Preset>> presets = load(error);
    // An unreadable file ends here before the edit runs, so an empty list can never replace
    // contents that could not be read.
    if (!presets || !change(*presets, error))
        return false;
    // Made only once the edit is accepted, so a refused first save leaves no empty folder behind.
    // A folder that already exists counts as success.
    if (!QDir().mkpath(QFileInfo(m_path).absolutePath())) {
        error = QStringLiteral("cannot make the folder of %1").arg(m_path);
        return false;
    }
    QString reason;
    // True lets the write replace the file already there; the export passes false.
    if (!writeFileAtomically(m_path, PresetsFile::serialize(*presets), true, reason)) {
        error = QStringLiteral("cannot write %1: %2").arg(m_path, reason);
        return false;
    }
    return true;
}

bool PresetStore::save(const Preset &preset, QString &error) const
{
    return update(
        [&preset](QList<Preset> &presets, QString &problem) {
            // Checked inside the edit, so an unreadable file is reported before a bad name.
            if (const std::optional<QString> invalid = PresetsFile::nameProblem(preset.name)) {
                problem = *invalid;
                return false;
            }
            PresetsFile::put(presets, preset);
            return true;
        },
        error);
}

bool PresetStore::remove(const QString &name, QString &error) const
{
    return update(
        [&name](QList<Preset> &presets, QString &problem) {
            const auto found = PresetsFile::find(presets, name);
            if (found == presets.cend()) {
                problem = noPreset(name);
                return false;
            }
            // removeAt takes an index, hence the distance from the start.
            presets.removeAt(found - presets.cbegin());
            return true;
        },
        error);
}

bool PresetStore::rename(const QString &from, const QString &to, QString &error) const
{
    return update(
        [&](QList<Preset> &presets, QString &problem) {
            const auto found = PresetsFile::find(presets, from);
            if (found == presets.cend()) {
                problem = noPreset(from);
                return false;
            }
            if (const std::optional<QString> invalid = PresetsFile::nameProblem(to)) {
                problem = *invalid;
                return false;
            }
            // Giving a preset its own name passes this check and succeeds; a name held by another
            // preset is refused.
            if (to != from && PresetsFile::find(presets, to) != presets.cend()) {
                problem = QStringLiteral("a preset named “%1” already exists").arg(to);
                return false;
            }
            // Changed in place, so the preset keeps its position in the list.
            presets[found - presets.cbegin()].name = to;
            return true;
        },
        error);
}

QString PresetStore::noPreset(const QString &name)
{
    return QStringLiteral("no preset named “%1”").arg(name);
}

// Works on the list it is given and never touches the store's own file. Unlike an update, it does
// not create the target's folder first.
bool PresetStore::exportTo(const QString &path, const QList<Preset> &presets, QString &error)
{
    QString reason;
    if (!writeFileAtomically(path, PresetsFile::serialize(presets), false, reason)) {
        error = QStringLiteral("cannot write %1: %2").arg(path, reason);
        return false;
    }
    return true;
}

} // namespace pelko
