/*
 * Holds the packaging sources and the built package up to the tools that consume them: validators
 * for the desktop entry and AppStream file, CMake for the update key script, and dpkg, ldd and
 * readelf for a freshly packed .deb. The free functions start those programs and read the desktop
 * entry, and the test slots compare the results. Qt Test calls the slots in declaration order,
 * which debianDependencies needs: it uses the package path in m_package and the tree that
 * debianPackage unpacked under m_work.
 */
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
#include <QXmlStreamReader>

using namespace pelko;

namespace {

// Base name shared by the desktop entry, metainfo, policy and icon files, so one change here moves
// every check.
const QString desktopId = QStringLiteral(PELKO_DESKTOP_ID);
// Each size is checked twice in debianPackage: as a path in the package and as the real dimensions
// of the image.
const QList<int> iconSizes = {16, 22, 24, 32, 48, 64, 128, 256, 512};

QString sourceFile(const QString &name)
{
    return QStringLiteral(PELKO_SOURCE_DIR "/packaging/") + name;
}

// An exitCode of -1 means there was no normal exit. Programs here report 0 to 255, so it cannot be
// mistaken for a real code.
struct Run {
    int exitCode = -1;
    QString output;
};

// Blocks until the program ends. One that cannot start, crashes or outlasts timeoutMs gives -1
// with whatever output had arrived, and QProcess kills a program still running when it is
// destroyed.
Run run(const QString &program, const QStringList &arguments, int timeoutMs = 60'000)
{
    QProcess process;
    // Error text then shows up in the failure messages, but code that parses the output sees those
    // lines too.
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
    // Only the name is looked up, so no file "x.mp4" has to exist. One extension can belong to
    // several types: "ts" is both MPEG transport stream video and a Qt Linguist translation, and
    // the filter drops the latter.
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
    // An unreadable file and a missing key both give an empty string, which then fails the
    // caller's comparison.
    QFile file(sourceFile(desktopId + QStringLiteral(".desktop")));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    // Other groups, such as desktop actions, may carry their own Name and Exec, so keys count only
    // between this header and the next one. Matching includes the '=', which keeps a translated
    // "Name[de]=" from answering for "Name".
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
    // List values usually end in ';', so "a;b;" splits into "a", "b" and an empty item. Removing
    // the empties also turns a missing key into an empty list.
    QStringList items = desktopEntryValue(key).split(u';');
    items.removeAll(QString());
    return items;
}

} // namespace

// The desktop entry, the AppStream file and the .deb, as the desktop and dpkg see them.
class PackagingTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_work;
    // Stays empty until exactly one .deb has been found, which is how debianDependencies knows
    // whether to skip.
    QString m_package;

private Q_SLOTS:
    void desktopEntryValidates()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate")).isEmpty())
            QSKIP("desktop-file-validate is not installed (desktop-file-utils)");
        const Run result = run(QStringLiteral("desktop-file-validate"),
                               {sourceFile(desktopId + QStringLiteral(".desktop"))});
        // The validator can print warnings and still exit with 0, so silence is required as well.
        QVERIFY2(result.exitCode == 0 && result.output.trimmed().isEmpty(),
                 qPrintable(result.output));
    }

    void metainfoValidates()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("appstreamcli")).isEmpty())
            QSKIP("appstreamcli is not installed (appstream)");
        // Without --no-net the tool would try to reach the links in the file, and the result would
        // depend on the network.
        const Run result = run(QStringLiteral("appstreamcli"),
                               {QStringLiteral("validate"), QStringLiteral("--no-net"),
                                sourceFile(desktopId + QStringLiteral(".metainfo.xml"))});
        QVERIFY2(result.exitCode == 0, qPrintable(result.output));
    }

    void desktopEntryLaunchesWithFiles()
    {
        // %F stands for a list of local files, so one start receives the whole selection.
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
        // Several extensions can share a type, and a QSet iterates in no fixed order, so both
        // lists need a canonical form before comparing. The offered list is only sorted: a type
        // named twice in the entry fails.
        accepted.removeDuplicates();
        accepted.sort();
        QStringList offered = desktopEntryList(QStringLiteral("MimeType"));
        offered.sort();
        QCOMPARE(offered, accepted);
        QVERIFY(!offered.contains("text/vnd.trolltech.linguist"));
    }

    // The repository's test key signs nothing that a release installs: neither a release
    // build nor the self-updating bundle is made with it, nor the bundle without a key.
    void updateKeyRule_data()
    {
        // The use is either "bundle" or a CMake build type; accepted says whether the script must
        // let the pair through.
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("use");
        QTest::addColumn<bool>("accepted");
        const QString test =
            QStringLiteral("7b772befccf3695c7bbf284dbbc5013cbbdb6c956bb2fb47ad384f8b0f69a54b");
        const QString release =
            QStringLiteral("5d3c1e0b8f4a4e2f9b7c6d5a4f3e2d1c0b9a8f7e6d5c4b3a2f1e0d9c8b7a6f5e");
        QTest::newRow("the bundle, test key") << test << "bundle" << false;
        // Hex digits mean the same in either case, so the script has to recognise the key however
        // it is spelled.
        QTest::newRow("the bundle, test key in capitals") << test.toUpper() << "bundle" << false;
        QTest::newRow("the bundle, no key") << ""
                                            << "bundle" << false;
        QTest::newRow("the bundle, a release key") << release << "bundle" << true;
        QTest::newRow("Release, test key") << test << "Release" << false;
        QTest::newRow("RelWithDebInfo, test key") << test << "RelWithDebInfo" << false;
        QTest::newRow("MinSizeRel, test key") << test << "MinSizeRel" << false;
        // Debug is the one use in this table that takes the test key.
        QTest::newRow("Debug, test key") << test << "Debug" << true;
        QTest::newRow("Release, no key") << ""
                                         << "Release" << true;
        QTest::newRow("Release, a release key") << release << "Release" << true;
        // Debug accepts the test key, so a refusal here can only come from the key's form.
        QTest::newRow("not a key") << "xyz"
                                   << "Debug" << false;
    }
    void updateKeyRule()
    {
        QFETCH(QString, key);
        QFETCH(QString, use);
        QFETCH(bool, accepted);
        // In CMake's script mode the -D definitions must come before -P, or the script does not
        // see them.
        const Run result = run(QStringLiteral(PELKO_CMAKE),
                               {QStringLiteral("-DPELKO_UPDATE_PUBLIC_KEY=") + key,
                                QStringLiteral("-DPELKO_KEY_USE=") + use, QStringLiteral("-P"),
                                QStringLiteral(PELKO_SOURCE_DIR "/src/updates/UpdateKey.cmake")});
        QVERIFY2((result.exitCode == 0) == accepted, qPrintable(result.output));
    }

    // pkexec shows this action's message for exactly the installer of a bundle in its usual
    // place, and asks for an administrator's password every time.
    void updatePolicyNamesTheInstaller()
    {
        QFile file(QStringLiteral(PELKO_BUILD_DIR "/packaging/") + desktopId +
                   QStringLiteral(".update.policy"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QXmlStreamReader xml(&file);
        QStringList actions;
        QMap<QString, QString> values;
        // Containers are stepped into and leaves are read whole. readElementText reports an error
        // on a child element, so policyconfig, action and defaults must not reach it.
        while (!xml.atEnd()) {
            if (xml.readNext() != QXmlStreamReader::StartElement)
                continue;
            const QString name = xml.name().toString();
            if (name == u"action") {
                actions.append(xml.attributes().value(QLatin1String("id")).toString());
            } else if (name == u"annotate") {
                // Taken before readElementText, which moves the reader on to the end tag, where
                // the attributes are gone.
                const QString key = xml.attributes().value(QLatin1String("key")).toString();
                values.insert(key, xml.readElementText());
            } else if (name != u"policyconfig" && name != u"defaults") {
                values.insert(name, xml.readElementText());
            }
        }
        // atEnd is also true after a parse error, so a broken file would otherwise look like a
        // short one.
        QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
        // Comparing the whole list also rules out a second action.
        QCOMPARE(actions, QStringList{desktopId + QStringLiteral(".update")});
        QCOMPARE(values.value(QStringLiteral("org.freedesktop.policykit.exec.path")),
                 QStringLiteral("/opt/Pelko Converter.app/libexec/pelko-converter/"
                                "pelko-update-install"));
        // The exact value matters: auth_admin_keep would remember the authorisation for a while
        // instead of asking again.
        for (const char *who : {"allow_any", "allow_inactive", "allow_active"})
            QCOMPARE(values.value(QLatin1String(who)), QStringLiteral("auth_admin"));
        QVERIFY(
            values.value(QStringLiteral("message")).contains(QStringLiteral("Pelko Converter")));
    }

    void debianPackage()
    {
        // -B sends the package to the temporary directory, so an older .deb in the build tree
        // cannot be picked up below. Packing gets five minutes instead of the default one.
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

        // dpkg-deb lists paths relative to the root with a leading "./", so the expected ones are
        // written that way.
        QStringList expected = {"./usr/bin/pelko-converter", "./usr/bin/pelko-converter-cli",
                                "./usr/share/applications/" + desktopId + ".desktop",
                                "./usr/share/metainfo/" + desktopId + ".metainfo.xml"};
        for (int size : iconSizes)
            expected.append(QStringLiteral("./usr/share/icons/hicolor/%1x%1/apps/%2.png")
                                .arg(size)
                                .arg(desktopId));
        const Run listing = run(QStringLiteral("dpkg-deb"), {QStringLiteral("-c"), m_package});
        QCOMPARE(listing.exitCode, 0);
        // The space and newline pin down the whole path. Without the newline,
        // "./usr/bin/pelko-converter" would also be found in the line of "pelko-converter-cli".
        for (const QString &path : expected)
            QVERIFY2(listing.output.contains(QLatin1Char(' ') + path + QLatin1Char('\n')),
                     qPrintable(path));
        QVERIFY2(!listing.output.contains(QLatin1String("render_icons")), "a build tool shipped");

        // Extracting with -x installs nothing and runs no maintainer scripts. debianDependencies
        // reads the programs from this same directory.
        const QString root = m_work.filePath(QStringLiteral("root"));
        QCOMPARE(run(QStringLiteral("dpkg-deb"), {QStringLiteral("-x"), m_package, root}).exitCode,
                 0);
        for (int size : iconSizes) {
            const QImage icon(root + QStringLiteral("/usr/share/icons/hicolor/%1x%1/apps/%2.png")
                                         .arg(size)
                                         .arg(desktopId));
            // An image that is missing or cannot be decoded has size 0x0, so this fails before a
            // pixel is read.
            QCOMPARE(icon.size(), QSize(size, size));
            // The centre must be opaque and the corner clear, for 16 pixels (8, 8) and (0, 0). A
            // blank image fails the first, a filled square the second.
            QVERIFY(icon.pixelColor(size / 2, size / 2).alpha() == 255);
            QVERIFY(icon.pixelColor(0, 0).alpha() == 0);
        }
        // The unpacked program runs with what the system has.
        const Run help =
            run(root + QStringLiteral("/usr/bin/pelko-converter-cli"), {QStringLiteral("--help")});
        // The dynamic loader ends a program with a nonzero code when a library is missing, so even
        // --help proves that they all load.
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
        // Bare package names, without versions: "libc6 (>= 2.34), libfoo | libbar" becomes libc6,
        // libfoo and libbar.
        QStringList depends;
        for (const QString &clause : field.output.split(u',')) {
            // "libqt6core6 (>= 6.4.2)" and alternatives "a | b" name packages alike.
            for (const QString &alternative : clause.split(u'|'))
                depends.append(alternative.trimmed().section(u' ', 0, 0));
        }
        // Loaded by the dialogs' own QML, by GStreamer and by Qt in a Wayland session, never
        // named in ours.
        for (const char *runtime :
             {"qml6-module-qt-labs-folderlistmodel", "gstreamer1.0-plugins-good", "qt6-wayland"})
            QVERIFY2(depends.contains(QLatin1String(runtime)), runtime);
        // Every module the window's QML imports, by the package that holds its qmldir.
        const QString qmlRoot = QLibraryInfo::path(QLibraryInfo::QmlImportsPath);
        // Takes "QtQuick.Controls" from "import QtQuick.Controls as C". A quoted directory import
        // does not match, since a quote is not in the character class.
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
        // The program's own module, which no system package provides.
        modules.remove(QStringLiteral("Pelko"));
        // Guards against a scan that found nothing, with which the loop below would pass without
        // checking anything.
        QVERIFY(modules.contains(QStringLiteral("QtQuick")));
        for (const QString &module : std::as_const(modules)) {
            // replace works in place, hence the copy. "QtQuick.Controls" leads to
            // QtQuick/Controls/qmldir.
            const QString qmldir =
                qmlRoot + u'/' + QString(module).replace(u'.', u'/') + QStringLiteral("/qmldir");
            const Run owner = run(QStringLiteral("dpkg"), {QStringLiteral("-S"), qmldir});
            QVERIFY2(owner.exitCode == 0, qPrintable(module));
            // dpkg -S answers "package:arch: path" or "package: path"; the text before the first
            // colon is the package in both.
            const QString package = owner.output.section(u':', 0, 0).trimmed();
            QVERIFY2(depends.contains(package),
                     qPrintable(module + QStringLiteral(" from ") + package));
        }

        const QString root = m_work.filePath(QStringLiteral("root"));
        for (const QString &program :
             {QStringLiteral("pelko-converter"), QStringLiteral("pelko-converter-cli")}) {
            const QString binary = root + "/usr/bin/" + program;
            // readelf names only the libraries the program links directly, while ldd also lists
            // what those pull in. So readelf decides what is checked and ldd only supplies the
            // paths.
            const Run dynamic = run(QStringLiteral("readelf"), {QStringLiteral("-d"), binary});
            // Where the loader finds each library on this system.
            QMap<QString, QString> libraryPaths;
            // A library ldd reports as "not found" has no path starting with '/', so it stays out
            // of the map and fails by name below.
            static const QRegularExpression resolved(QStringLiteral(R"(^\s*(\S+) => (/\S+))"),
                                                     QRegularExpression::MultilineOption);
            for (const QRegularExpressionMatch &match :
                 resolved.globalMatch(run(QStringLiteral("ldd"), {binary}).output))
                libraryPaths.insert(match.captured(1), match.captured(2));
            static const QRegularExpression needed(QStringLiteral(R"(\(NEEDED\).*\[(.+)\])"));
            for (const QRegularExpressionMatch &match : needed.globalMatch(dynamic.output)) {
                const QString library = match.captured(1);
                // ldd prints the loader itself without "=>", so it would be missing from the map.
                if (library.startsWith(QLatin1String("ld-linux")))
                    continue;
                QVERIFY2(libraryPaths.contains(library), qPrintable(library));
                // dpkg knows a file under /lib or under /usr/lib, where merged /lib points.
                const QFileInfo path(libraryPaths.value(library));
                Run owner = run(QStringLiteral("dpkg"), {QStringLiteral("-S"), path.filePath()});
                // Only the directory is resolved, so /lib/x/libc.so.6 becomes /usr/lib/x/libc.so.6
                // and the file keeps the name the loader used.
                if (owner.exitCode != 0)
                    owner = run(QStringLiteral("dpkg"),
                                {QStringLiteral("-S"), QFileInfo(path.path()).canonicalFilePath() +
                                                           u'/' + path.fileName()});
                // If both lookups failed, this is a piece of dpkg's error text, which is not among
                // the dependencies, so the check fails.
                const QString package = owner.output.section(u':', 0, 0).trimmed();
                QVERIFY2(depends.contains(package),
                         qPrintable(library + QStringLiteral(" from ") + package));
            }
        }
    }
};

PELKO_REGISTER_TEST(PackagingTest)
#include "tst_packaging.moc"
