#include "TestRegistry.h"
#include "model/MediaFileTypes.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLibraryInfo>
#include <QMimeDatabase>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace pelko;

namespace {

const QString desktopId = QStringLiteral(PELKO_DESKTOP_ID);
const QList<int> iconSizes = {16, 22, 24, 32, 48, 64, 128, 256, 512};

QString sourceFile(const QString &name)
{
    return QStringLiteral(PELKO_SOURCE_DIR "/packaging/") + name;
}

struct Run {
    int exitCode = -1;
    QString output;
};

Run run(const QString &program, const QStringList &arguments, int timeoutMs = 60'000)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForFinished(timeoutMs) || process.exitStatus() != QProcess::NormalExit)
        return {-1, QString::fromLocal8Bit(process.readAll())};
    return {process.exitCode(), QString::fromLocal8Bit(process.readAll())};
}

// The media types a file manager gives files with this extension, as far as they are
// audio or video.
QStringList mediaTypesOf(const QString &extension)
{
    QStringList types;
    for (const QMimeType &type :
         QMimeDatabase().mimeTypesForFileName(QStringLiteral("x.") + extension)) {
        if (type.name().startsWith(QLatin1String("audio/")) ||
            type.name().startsWith(QLatin1String("video/")) ||
            type.name() == QLatin1String("application/vnd.ms-asf"))
            types.append(type.name());
    }
    return types;
}

// A key of the [Desktop Entry] group. QSettings cannot read these files: to it, ';'
// starts a comment.
QString desktopEntryValue(const QString &key)
{
    QFile file(sourceFile(desktopId + QStringLiteral(".desktop")));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    bool inGroup = false;
    for (const QString &line : QString::fromUtf8(file.readAll()).split(u'\n')) {
        if (line.startsWith(u'['))
            inGroup = line == QLatin1String("[Desktop Entry]");
        else if (inGroup && line.startsWith(key + u'='))
            return line.mid(key.size() + 1);
    }
    return {};
}

QStringList desktopEntryList(const QString &key)
{
    QStringList items = desktopEntryValue(key).split(u';');
    items.removeAll(QString());
    return items;
}

} // namespace

// The desktop entry, the AppStream file and the .deb, as the desktop and dpkg see them.
class PackagingTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_work;
    QString m_package;

private Q_SLOTS:
    void desktopEntryValidates()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate")).isEmpty())
            QSKIP("desktop-file-validate is not installed (desktop-file-utils)");
        const Run result = run(QStringLiteral("desktop-file-validate"),
                               {sourceFile(desktopId + QStringLiteral(".desktop"))});
        QVERIFY2(result.exitCode == 0 && result.output.trimmed().isEmpty(),
                 qPrintable(result.output));
    }

    void metainfoValidates()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("appstreamcli")).isEmpty())
            QSKIP("appstreamcli is not installed (appstream)");
        const Run result = run(QStringLiteral("appstreamcli"),
                               {QStringLiteral("validate"), QStringLiteral("--no-net"),
                                sourceFile(desktopId + QStringLiteral(".metainfo.xml"))});
        QVERIFY2(result.exitCode == 0, qPrintable(result.output));
    }

    void desktopEntryLaunchesWithFiles()
    {
        QCOMPARE(desktopEntryValue("Exec"), "pelko-converter %F");
        QCOMPARE(desktopEntryValue("Name"), "Pelko Converter");
        QCOMPARE(desktopEntryValue("Icon"), desktopId);
        QVERIFY(desktopEntryList(QStringLiteral("Categories")).contains("AudioVideo"));
    }

    // The entry offers exactly the media types of the files intake takes.
    void mimeTypesMatchIntake()
    {
        QStringList accepted;
        for (const QSet<QString> *extensions :
             {&MediaFileTypes::audioExtensions(), &MediaFileTypes::videoExtensions()}) {
            for (const QString &extension : *extensions)
                accepted += mediaTypesOf(extension);
        }
        accepted.removeDuplicates();
        accepted.sort();
        QStringList offered = desktopEntryList(QStringLiteral("MimeType"));
        offered.sort();
        QCOMPARE(offered, accepted);
        QVERIFY(!offered.contains("text/vnd.trolltech.linguist"));
    }

    void debianPackage()
    {
        const Run packed =
            run(QStringLiteral(PELKO_CPACK),
                {QStringLiteral("-G"), QStringLiteral("DEB"), QStringLiteral("--config"),
                 QStringLiteral(PELKO_BUILD_DIR "/CPackConfig.cmake"), QStringLiteral("-B"),
                 m_work.path()},
                300'000);
        QVERIFY2(packed.exitCode == 0, qPrintable(packed.output));
        const QStringList debs =
            QDir(m_work.path()).entryList({QStringLiteral("pelko-converter_*.deb")});
        QCOMPARE(debs.size(), 1);
        m_package = m_work.filePath(debs.constFirst());

        QStringList expected = {"./usr/bin/pelko-converter", "./usr/bin/pelko-converter-cli",
                                "./usr/share/applications/" + desktopId + ".desktop",
                                "./usr/share/metainfo/" + desktopId + ".metainfo.xml"};
        for (int size : iconSizes)
            expected.append(QStringLiteral("./usr/share/icons/hicolor/%1x%1/apps/%2.png")
                                .arg(size)
                                .arg(desktopId));
        const Run listing = run(QStringLiteral("dpkg-deb"), {QStringLiteral("-c"), m_package});
        QCOMPARE(listing.exitCode, 0);
        for (const QString &path : expected)
            QVERIFY2(listing.output.contains(QLatin1Char(' ') + path + QLatin1Char('\n')),
                     qPrintable(path));
        QVERIFY2(!listing.output.contains(QLatin1String("render_icons")), "a build tool shipped");

        const QString root = m_work.filePath(QStringLiteral("root"));
        QCOMPARE(run(QStringLiteral("dpkg-deb"), {QStringLiteral("-x"), m_package, root}).exitCode,
                 0);
        for (int size : iconSizes) {
            const QImage icon(root + QStringLiteral("/usr/share/icons/hicolor/%1x%1/apps/%2.png")
                                         .arg(size)
                                         .arg(desktopId));
            QCOMPARE(icon.size(), QSize(size, size));
            QVERIFY(icon.pixelColor(size / 2, size / 2).alpha() == 255);
            QVERIFY(icon.pixelColor(0, 0).alpha() == 0);
        }
        // The unpacked program runs with what the system has.
        const Run help =
            run(root + QStringLiteral("/usr/bin/pelko-converter-cli"), {QStringLiteral("--help")});
        QVERIFY2(help.exitCode == 0, qPrintable(help.output));
    }

    // Every library the programs link comes from a package the .deb depends on, and so do
    // the QML modules and GStreamer plugins loaded at run time.
    void debianDependencies()
    {
        if (m_package.isEmpty())
            QSKIP("needs the package of debianPackage");
        const Run field = run(QStringLiteral("dpkg-deb"),
                              {QStringLiteral("-f"), m_package, QStringLiteral("Depends")});
        QCOMPARE(field.exitCode, 0);
        QStringList depends;
        for (const QString &clause : field.output.split(u',')) {
            // "libqt6core6 (>= 6.4.2)" and alternatives "a | b" name packages alike.
            for (const QString &alternative : clause.split(u'|'))
                depends.append(alternative.trimmed().section(u' ', 0, 0));
        }
        // Loaded by the dialogs' own QML and by GStreamer, never named in ours.
        for (const char *runtime :
             {"qml6-module-qt-labs-folderlistmodel", "gstreamer1.0-plugins-good"})
            QVERIFY2(depends.contains(QLatin1String(runtime)), runtime);
        // Every module the window's QML imports, by the package that holds its qmldir.
        const QString qmlRoot = QLibraryInfo::path(QLibraryInfo::QmlImportsPath);
        static const QRegularExpression import(QStringLiteral(R"(^import\s+([\w.]+))"),
                                               QRegularExpression::MultilineOption);
        QSet<QString> modules;
        QDirIterator views(QStringLiteral(PELKO_SOURCE_DIR "/src/ui"), {QStringLiteral("*.qml")},
                           QDir::Files, QDirIterator::Subdirectories);
        while (views.hasNext()) {
            QFile file(views.next());
            QVERIFY(file.open(QIODevice::ReadOnly));
            for (const QRegularExpressionMatch &match :
                 import.globalMatch(QString::fromUtf8(file.readAll())))
                modules.insert(match.captured(1));
        }
        modules.remove(QStringLiteral("Pelko"));
        QVERIFY(modules.contains(QStringLiteral("QtQuick")));
        for (const QString &module : std::as_const(modules)) {
            const QString qmldir =
                qmlRoot + u'/' + QString(module).replace(u'.', u'/') + QStringLiteral("/qmldir");
            const Run owner = run(QStringLiteral("dpkg"), {QStringLiteral("-S"), qmldir});
            QVERIFY2(owner.exitCode == 0, qPrintable(module));
            const QString package = owner.output.section(u':', 0, 0).trimmed();
            QVERIFY2(depends.contains(package),
                     qPrintable(module + QStringLiteral(" from ") + package));
        }

        const QString root = m_work.filePath(QStringLiteral("root"));
        for (const QString &program :
             {QStringLiteral("pelko-converter"), QStringLiteral("pelko-converter-cli")}) {
            const QString binary = root + "/usr/bin/" + program;
            const Run dynamic = run(QStringLiteral("readelf"), {QStringLiteral("-d"), binary});
            // Where the loader finds each library on this system.
            QMap<QString, QString> libraryPaths;
            static const QRegularExpression resolved(QStringLiteral(R"(^\s*(\S+) => (/\S+))"),
                                                     QRegularExpression::MultilineOption);
            for (const QRegularExpressionMatch &match :
                 resolved.globalMatch(run(QStringLiteral("ldd"), {binary}).output))
                libraryPaths.insert(match.captured(1), match.captured(2));
            static const QRegularExpression needed(QStringLiteral(R"(\(NEEDED\).*\[(.+)\])"));
            for (const QRegularExpressionMatch &match : needed.globalMatch(dynamic.output)) {
                const QString library = match.captured(1);
                if (library.startsWith(QLatin1String("ld-linux")))
                    continue;
                QVERIFY2(libraryPaths.contains(library), qPrintable(library));
                // dpkg knows a file under /lib or under /usr/lib, where merged /lib points.
                const QFileInfo path(libraryPaths.value(library));
                Run owner = run(QStringLiteral("dpkg"), {QStringLiteral("-S"), path.filePath()});
                if (owner.exitCode != 0)
                    owner = run(QStringLiteral("dpkg"),
                                {QStringLiteral("-S"), QFileInfo(path.path()).canonicalFilePath() +
                                                           u'/' + path.fileName()});
                const QString package = owner.output.section(u':', 0, 0).trimmed();
                QVERIFY2(depends.contains(package),
                         qPrintable(library + QStringLiteral(" from ") + package));
            }
        }
    }
};

PELKO_REGISTER_TEST(PackagingTest)
#include "tst_packaging.moc"
