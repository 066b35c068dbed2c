#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// Bundles and zip packages made on the spot for the update tests.
namespace pelko::test {

struct ZipEntry {
    enum class Kind { file, folder, link };
    QString name;
    Kind kind = Kind::file;
    // A file's contents or a link's target.
    QByteArray data;
    bool executable = false;
};

// Writes the entries, names taken as they are, into a new zip archive.
[[nodiscard]] bool writeZip(const QString &path, const QList<ZipEntry> &entries);

// Every entry under `folder`, named `prefix` + its relative path.
[[nodiscard]] QList<ZipEntry> entriesOf(const QString &folder, const QString &prefix);

// A small bundle: bin/pelko-converter (a script that appends the bundle's version to the
// file named by PELKO_TEST_STARTED), share/pelko-converter/version and a relative link.
[[nodiscard]] bool makeBundle(const QString &path, const QByteArray &version);

// The secret test key of tests/updates/keys, whose public half the build uses by default.
[[nodiscard]] QByteArray testSeed();

// Every file and folder under `folder`, relative, sorted.
[[nodiscard]] QStringList treeOf(const QString &folder);

} // namespace pelko::test
