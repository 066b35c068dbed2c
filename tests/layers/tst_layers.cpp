#include "MediaGenerator.h"
#include "TestRegistry.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Each layer with the layers it may include: itself and all those it builds on, directly or
// through others, as the order file names them.
using Reach = QHash<QString, QSet<QString>>;

// The order file's layers; a line that names a layer not declared above it, or declares one
// twice, is a fault of its own.
Reach readOrder(const QString &path, QStringList &faults)
{
    Reach reach;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        faults.append(path + u": cannot be read"_s);
        return reach;
    }
    int number = 0;
    while (!file.atEnd()) {
        ++number;
        const QString line = QString::fromUtf8(file.readLine()).section(u'#', 0, 0);
        const QStringList words = line.split(QRegularExpression(u"\\s+"_s), Qt::SkipEmptyParts);
        if (words.isEmpty())
            continue;
        const QString where = u"layers.txt:%1: "_s.arg(number);
        if (reach.contains(words.first())) {
            faults.append(where + words.first() + u" is named twice"_s);
            continue;
        }
        QSet<QString> reachable{words.first()};
        for (const QString &below : words.mid(1)) {
            if (!reach.contains(below))
                faults.append(where + words.first() + u" builds on "_s + below +
                              u", which is not a layer above it in the file"_s);
            else
                reachable.unite(reach.value(below));
        }
        reach.insert(words.first(), reachable);
    }
    return reach;
}

// The layer a path under src/ belongs to: the longest layer folder that holds it.
QString layerOf(const QString &relative, const Reach &reach)
{
    QString layer;
    for (auto it = reach.cbegin(); it != reach.cend(); ++it) {
        if (relative.startsWith(it.key() + u'/') && it.key().size() > layer.size())
            layer = it.key();
    }
    return layer;
}

// Every #include under `root` (a copy of src/ with its order file) that reaches a header of
// a layer the including file's layer does not build on, as "file:line: why".
QStringList layerFaults(const QString &root)
{
    QStringList faults;
    const Reach reach = readOrder(root + u"/layers.txt"_s, faults);
    const QDir src(root);

    // Every header by its name, for the names that the compiler finds through an include
    // folder (the window's folders are some): what any header of that name is.
    QHash<QString, QStringList> headersByName;
    QStringList sources;
    QDirIterator files(root, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        static const QRegularExpression code(u"\\.(h|hpp|c|cc|cpp)$"_s);
        if (!code.match(path).hasMatch())
            continue;
        sources.append(path);
        headersByName[QFileInfo(path).fileName()].append(src.relativeFilePath(path));
    }
    sources.sort();

    static const QRegularExpression include(uR"(^\s*#\s*include\s*([<"])([^>"]+)[>"])"_s);
    for (const QString &path : std::as_const(sources)) {
        const QString relative = src.relativeFilePath(path);
        const QString layer = layerOf(relative, reach);
        if (layer.isEmpty()) {
            faults.append(relative + u": in no layer of layers.txt"_s);
            continue;
        }
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            faults.append(relative + u": cannot be read"_s);
            continue;
        }
        int number = 0;
        while (!file.atEnd()) {
            ++number;
            const QRegularExpressionMatch match = include.match(QString::fromUtf8(file.readLine()));
            if (!match.hasMatch())
                continue;
            const QString name = match.captured(2);
            // As the compiler looks: beside the file for quotes, then from src/.
            QStringList targets;
            for (const QString &candidate :
                 {match.captured(1) == u"\""_s ? QFileInfo(path).dir().filePath(name) : QString(),
                  src.filePath(name)}) {
                if (!candidate.isEmpty() && QFileInfo(candidate).isFile()) {
                    targets = {src.relativeFilePath(QDir::cleanPath(candidate))};
                    break;
                }
            }
            // A bare name not beside the file is found through an include folder.
            if (targets.isEmpty() && !name.contains(u'/'))
                targets = headersByName.value(name);
            QStringList above;
            for (const QString &target : std::as_const(targets)) {
                const QString owner = layerOf(target, reach);
                if (reach.value(layer).contains(owner)) {
                    above.clear();
                    break;
                }
                above.append(u"%1 (layer %2)"_s.arg(target, owner.isEmpty() ? u"none"_s : owner));
            }
            if (!above.isEmpty())
                faults.append(u"%1:%2: the layer %3 includes %4, which it does not build on"_s.arg(
                    relative, QString::number(number), layer, above.join(u" or "_s)));
        }
    }
    return faults;
}

QStringList neededLibraries(const QString &binary)
{
    const pelko::test::ProgramResult dynamic =
        pelko::test::runProgram(u"readelf"_s, {u"-d"_s, binary});
    QStringList libraries;
    static const QRegularExpression needed(uR"(\(NEEDED\).*\[(.+)\])"_s);
    for (const QRegularExpressionMatch &match :
         needed.globalMatch(QString::fromUtf8(dynamic.standardOutput)))
        libraries.append(match.captured(1));
    return libraries;
}

} // namespace

// The layers are real: no file includes a header from a layer above its own, and the
// programs that show no window load nothing of the desktop's.
class LayersTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

    // A tree of src/ with the project's order file and `files`, empty but for `text` in the
    // first.
    QString tree(const QStringList &files, const QString &text, const QString &order = {})
    {
        const QString root = m_dir.filePath(QString::number(++m_trees));
        QDir().mkpath(root);
        QFile layers(root + u"/layers.txt"_s);
        if (order.isEmpty())
            QFile::copy(QStringLiteral(PELKO_SOURCE_DIR "/src/layers.txt"), layers.fileName());
        else if (layers.open(QIODevice::WriteOnly))
            layers.write(order.toUtf8());
        for (const QString &name : files) {
            QDir().mkpath(QFileInfo(root + u'/' + name).path());
            QFile file(root + u'/' + name);
            if (file.open(QIODevice::WriteOnly) && name == files.first())
                file.write(text.toUtf8());
        }
        return root;
    }
    int m_trees = 0;

private Q_SLOTS:
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    void sourcesIncludeOnlyTheLayersBelow()
    {
        const QStringList faults = layerFaults(QStringLiteral(PELKO_SOURCE_DIR "/src"));
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u'\n')));
    }

    void includesFromAboveAreFound_data()
    {
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("refused");
        const QStringList engineAndState{u"engine/A.cpp"_s, u"state/B.h"_s};
        QTest::newRow("a layer below, by its path")
            << QStringList{u"engine/A.cpp"_s, u"toolchain/B.h"_s} << "#include \"toolchain/B.h\""
            << false;
        QTest::newRow("its own layer, by its bare name")
            << QStringList{u"engine/A.cpp"_s, u"engine/B.h"_s} << "#include \"B.h\"" << false;
        QTest::newRow("a layer above, by its path")
            << engineAndState << "#include \"state/B.h\"" << true;
        QTest::newRow("a layer above, by a relative path")
            << engineAndState << "#include \"../state/B.h\"" << true;
        QTest::newRow("a layer above, in angle brackets")
            << engineAndState << "#include <state/B.h>" << true;
        QTest::newRow("a layer above, spaced out")
            << engineAndState << "  #  include \"state/B.h\"" << true;
        QTest::newRow("a layer above, by a name an include folder finds")
            << QStringList{u"engine/A.cpp"_s, u"ui/window/AppController.h"_s}
            << "#include \"AppController.h\"" << true;
        QTest::newRow("a layer beside: the command line and the updates")
            << QStringList{u"cli/A.cpp"_s, u"updates/B.h"_s} << "#include \"updates/B.h\"" << true;
        QTest::newRow("the core of the platform includes its desktop part")
            << QStringList{u"platform/A.cpp"_s, u"platform/desktop/B.h"_s}
            << "#include \"desktop/B.h\"" << true;
        QTest::newRow("the command line includes the desktop part")
            << QStringList{u"cli/A.cpp"_s, u"platform/desktop/B.h"_s}
            << "#include \"platform/desktop/B.h\"" << true;
        QTest::newRow("the desktop part includes the core")
            << QStringList{u"platform/desktop/A.cpp"_s, u"platform/B.h"_s}
            << "#include \"platform/B.h\"" << false;
        QTest::newRow("the window includes the updates")
            << QStringList{u"ui/shell/A.cpp"_s, u"updates/B.h"_s} << "#include \"updates/B.h\""
            << false;
        QTest::newRow("a line that only mentions it")
            << engineAndState << "// #include \"state/B.h\" would be wrong here" << false;
        QTest::newRow("a header from outside") << engineAndState << "#include <QObject>" << false;
        QTest::newRow("a file in no layer")
            << QStringList{u"extra/A.cpp"_s, u"model/B.h"_s} << "#include \"model/B.h\"" << true;
    }
    void includesFromAboveAreFound()
    {
        QFETCH(QStringList, files);
        QFETCH(QString, text);
        QFETCH(bool, refused);
        const QStringList faults = layerFaults(tree(files, u"\n"_s + text + u'\n'));
        QVERIFY2(faults.isEmpty() != refused, qPrintable(faults.join(u'\n')));
        if (refused)
            QVERIFY2(faults.first().startsWith(files.first() + u':'), qPrintable(faults.first()));
    }

    void orderNamesEachLayerOnceBelowItsUsers_data()
    {
        QTest::addColumn<QString>("order");
        QTest::newRow("built on a layer named after it") << "engine toolchain\ntoolchain\n";
        QTest::newRow("named twice") << "model\nmodel\n";
    }
    void orderNamesEachLayerOnceBelowItsUsers()
    {
        QFETCH(QString, order);
        const QStringList faults = layerFaults(tree({u"model/A.h"_s}, {}, order));
        QVERIFY2(!faults.isEmpty() && faults.first().startsWith(u"layers.txt:"_s),
                 qPrintable(faults.join(u'\n')));
    }

    void programsWithoutAWindowLinkNoDesktop_data()
    {
        QTest::addColumn<QString>("binary");
        QTest::newRow("pelko-converter-cli") << QStringLiteral(PELKO_CLI_EXECUTABLE);
        QTest::newRow("pelko-media-reader") << QStringLiteral(PELKO_MEDIA_READER);
    }
    void programsWithoutAWindowLinkNoDesktop()
    {
        QFETCH(QString, binary);
        const QStringList needed = neededLibraries(binary);
        QVERIFY2(needed.contains(u"libQt6Core.so.6"_s), qPrintable(needed.join(u' ')));
        static const QRegularExpression desktop(
            u"^lib(Qt6(Gui|DBus|Network|Widgets|Qml|Quick)|X11|xcb|wayland-)"_s);
        QVERIFY2(needed.filter(desktop).isEmpty(), qPrintable(needed.join(u' ')));
        // Nor through another library; Debian's libavutil does bring libX11 (for VA-API and
        // VDPAU), which is why X11 is only checked above.
        const pelko::test::ProgramResult loaded = pelko::test::runProgram(u"ldd"_s, {binary});
        static const QRegularExpression qtDesktop(u"libQt6(Gui|DBus|Network)"_s);
        QVERIFY2(!QString::fromUtf8(loaded.standardOutput).contains(qtDesktop),
                 loaded.standardOutput.constData());
    }
};

PELKO_REGISTER_TEST(LayersTest)
#include "tst_layers.moc"
