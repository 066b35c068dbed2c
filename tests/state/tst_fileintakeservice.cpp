/*
 * Tests how FileIntakeService turns dropped paths into media file records, counts what it cannot
 * use and explains why a path is refused. One tree of files, links, special files and bind mounts
 * is built before the first test and shared by all of them. The tests only read it, so a new entry
 * in a folder that is scanned changes the results and counts expected of that folder. Results are
 * flattened into sorted text lines that show both the name a file is given and where it really
 * lies.
 */
#include "TestRegistry.h"
#include "state/FileIntakeService.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <cstring>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace pelko;

namespace {

// "relativePath <- url", the url relative to `base`, sorted because a folder's
// enumeration order is the file system's.
QStringList describe(const QList<MediaFile> &files, const QString &base)
{
    QStringList lines;
    // A link shows up as a difference between the two sides: Shoot/alias.m4a gives "Shoot/h.m4a <-
    // Elsewhere/h.m4a".
    for (const MediaFile &file : files)
        lines << file.relativePath + " <- " + QDir(base).relativeFilePath(file.url);
    lines.sort();
    return lines;
}

QStringList describeAll(const IntakeScanResult &result, const QString &base)
{
    // Merges the accepted and skipped lists, so a test can check what was found without caring how
    // the mode sorted it.
    QStringList lines =
        describe(result.acceptedFiles + result.skippedVideoFiles + result.skippedAudioFiles, base);
    lines.sort();
    return lines;
}

// Keeps the order of the list, unlike describe, so that a test can check the order itself.
QStringList relativePaths(const QList<MediaFile> &files)
{
    QStringList paths;
    for (const MediaFile &file : files)
        paths << file.relativePath;
    return paths;
}

} // namespace

// The fixture tree and its helpers. Paths in the tests are written relative to m_base and made
// absolute by path or paths. The tree is removed with m_folder, when the test object is destroyed,
// which is after cleanupTestCase.
class FileIntakeServiceTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_folder;
    // Canonical, so expected urls compare with resolved ones even when the temporary
    // folder sits behind a link.
    QString m_base;
    // The bind mounts made, undone at the end; or why none could be made.
    QStringList m_mounts;
    // Empty as long as no mount has failed. Rows that depend on a mount are skipped when it is
    // set.
    QString m_mountFailure;

    QString path(const QString &relative) const { return m_base + u'/' + relative; }

    // Creates the parent folders as well, then fills the file with `size` bytes. QVERIFY contains
    // a plain return, so the helpers that use it must return void.
    void write(const QString &relative, qint64 size = 0) const
    {
        const QString target = path(relative);
        QVERIFY(QDir().mkpath(QFileInfo(target).path()));
        QFile file(target);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.write(QByteArray(size, 'x')) == size);
    }

    // The target is stored as given, so a relative one is resolved from the folder of the link,
    // not from the working folder or m_base. For example "../.stash/f.mov" at
    // Shoot/Day1/stashed.mov leads to Shoot/.stash/f.mov. The target need not exist, which is how
    // the dangling links are made.
    void link(const QString &target, const QString &relative) const
    {
        QVERIFY(QDir().mkpath(QFileInfo(path(relative)).path()));
        QVERIFY(QFile::link(target, path(relative)));
    }

    QStringList paths(const QStringList &relatives) const
    {
        QStringList absolute;
        for (const QString &relative : relatives)
            absolute << path(relative);
        return absolute;
    }

    // The byte 0xff occurs nowhere in valid UTF-8. The path is therefore kept as bytes, and both
    // the set-up and the clean-up must get it from here rather than through a QString.
    [[nodiscard]] QByteArray badNamePath() const
    {
        return QFile::encodeName(path("Special/")) + "bad\xff.mp4";
    }

    // Makes the folder at `target` show the content of `source`, both relative to m_base. The
    // target folder is created even when mounting is impossible, and then stays empty. After the
    // first failure no further mount is tried, so the message keeps the first reason. Successful
    // mounts are recorded for cleanupTestCase.
    void bindMount(const QString &source, const QString &target)
    {
        QVERIFY(QDir().mkpath(path(target)));
        if (!m_mountFailure.isEmpty())
            return;
        if (::mount(QFile::encodeName(path(source)).constData(),
                    QFile::encodeName(path(target)).constData(), nullptr, MS_BIND, nullptr) != 0)
            m_mountFailure = QStringLiteral("needs to bind-mount a folder (root with "
                                            "CAP_SYS_ADMIN): ") +
                             QString::fromLocal8Bit(std::strerror(errno));
        else
            m_mounts.append(path(target));
    }

    // Binding creates the socket's entry in the file system, and closing the descriptor leaves
    // that entry in place.
    static void makeSocket(const QString &socketPath)
    {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        QVERIFY(fd >= 0);
        sockaddr_un address = {};
        address.sun_family = AF_UNIX;
        const QByteArray encoded = QFile::encodeName(socketPath);
        // sun_path is a small fixed array. The strict comparison keeps the copy inside it and
        // leaves at least one byte of the zeroed structure as the terminator, so a very long
        // temporary path fails here.
        QVERIFY(encoded.size() < qsizetype(sizeof(address.sun_path)));
        std::memcpy(address.sun_path, encoded.constData(), encoded.size());
        QVERIFY(::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof(address)) == 0);
        ::close(fd);
    }

private Q_SLOTS:
    // Runs once, before the first test. The sizes given to some files are checked in
    // recordsCarryKindAndSize; the other files are empty.
    void initTestCase()
    {
        QVERIFY(m_folder.isValid());
        m_base = QFileInfo(m_folder.path()).canonicalFilePath();

        write("Shoot/Day1/a.mov", 3);
        write("Shoot/b.mp3", 5);
        write("Shoot/notes.txt");
        write("Shoot/Day1/README");
        // Neither file may appear in a scan of Shoot: the video is not taken and the text file is
        // not counted, because the hidden folder is not entered.
        write("Shoot/.cache/c.mov");
        write("Shoot/.cache/ignored.txt");
        write("Shoot/Day1/.d.mov");
        // A folder with a dot in its name that is not a media extension is entered like any other;
        // compare Special/folder.mp4.
        write("Shoot/Foo.app/Contents/e.mp4");
        // This folder is hidden too, but its file is reached through the link in Day1 and so is
        // found.
        write("Shoot/.stash/f.mov", 11);
        link("../.stash/f.mov", "Shoot/Day1/stashed.mov");
        write("Other/g.mov");
        // The walk does not follow a link to a folder: g.mov is missing from the results for
        // Shoot, and the link is not counted as unsupported.
        link("../Other", "Shoot/LinkedFolder");
        write("Elsewhere/h.m4a", 7);
        link("../Elsewhere/h.m4a", "Shoot/alias.m4a");
        // Shoot2 begins with the same letters as Shoot but lies outside it. Comparing path text
        // without the separator would wrongly place i.mov inside the dropped folder.
        write("Shoot2/i.mov");
        link("../Shoot2/i.mov", "Shoot/sibling.mov");
        link("../nowhere.mov", "Shoot/dangling.mov");
        link("../Other/g.txt", "Shoot/dangling.txt");

        write("loose/clip.mp4", 1234);
        write("loose/song.FLAC", 2);
        write("loose/notes.txt");
        write("loose/.hidden.mov");
        // The link has another extension than its target, so the results show which of the two
        // names is used.
        link("clip.mp4", "loose/clip-link.mkv");
        link("Shoot", "ShootLink");
        link("Shoot/Day1", "Day1Link");

        write("Special/good.mp4");
        // Opening a FIFO for reading blocks until a writer appears, so a scan that opened it would
        // hang the test.
        QVERIFY(::mkfifo(QFile::encodeName(path("Special/fifo.mp4")).constData(), 0600) == 0);
        makeSocket(path("Special/socket.mp3"));
        write("Special/folder.mp4/inside.mp4");
        link("fifo.mp4", "Special/fifo-link.mov");
        link("nowhere.mov", "Special/dangling.mov");
        // Not valid UTF-8: no QString can name it, so it is written through the raw bytes.
        const QByteArray badName = badNamePath();
        // Uses the system call directly, since QFile takes its name as a QString.
        const int fd = ::open(badName.constData(), O_CREAT | O_WRONLY, 0600);
        QVERIFY(fd >= 0);
        ::close(fd);

        // A batch's destination inside the dropped folder, holding the last run's outputs.
        write("Batch/take.mov");
        // The outputs under Batch/out are media files themselves, so a scan that entered the
        // folder would pick them up as new input.
        write("Batch/sub/take2.mov");
        write("Batch/out/Batch/take.mp4");
        write("Batch/out/Batch/sub/take2.mp4");
        link("Batch/out", "OutLink");
        // A bind mount, unlike OutLink, is not a link: resolving BoundOut yields BoundOut, not
        // Batch/out.
        bindMount("Batch/out", "BoundOut");
        // A destination outside whose folder is also bound inside the dropped one.
        write("Outputs/take.mp4");
        write("Mounted/take.mov");
        bindMount("Outputs", "Mounted/bound");
    }

    // The list holds just the mounts that succeeded, so without the needed rights there is nothing
    // to unmount.
    void cleanupTestCase()
    {
        // Before QTemporaryDir removes the tree, which would empty the bound folders too.
        for (const QString &mount : std::as_const(m_mounts))
            QCOMPARE(::umount2(QFile::encodeName(mount).constData(), MNT_DETACH), 0);
        // QTemporaryDir cannot remove a name that no QString carries.
        QCOMPARE(::unlink(badNamePath().constData()), 0);
    }

    void droppedFolderIsExpanded()
    {
        // In this mode b.mp3 and h.m4a land among the skipped audio files, and describeAll brings
        // them back in. The expected lines must stand in the order of the sort, which compares
        // character codes: ".stash" before "Day1", and capitals before small letters. A link's
        // target inside the dropped folder keeps its own place there, as f.mov does, while one
        // outside gets the folder's name and its own file name, as in "Shoot/h.m4a".
        const IntakeScanResult result =
            FileIntakeService::scan({path("Shoot")}, ConversionMode::videoToVideo);

        QCOMPARE(describeAll(result, m_base),
                 QStringList({
                     "Shoot/.stash/f.mov <- Shoot/.stash/f.mov",
                     "Shoot/Day1/a.mov <- Shoot/Day1/a.mov",
                     "Shoot/Foo.app/Contents/e.mp4 <- Shoot/Foo.app/Contents/e.mp4",
                     "Shoot/b.mp3 <- Shoot/b.mp3",
                     "Shoot/h.m4a <- Elsewhere/h.m4a",
                     "Shoot/i.mov <- Shoot2/i.mov",
                 }));
        // notes.txt, README and the two dangling links; not the hidden .cache/ignored.txt.
        QCOMPARE(result.unsupportedCount, 4);
    }

    // Each row gives the dropped paths, the expected lines in sorted order and the number of
    // entries counted as unsupported. The column names and types must match the QFETCH calls in
    // droppedItems.
    void droppedItems_data()
    {
        QTest::addColumn<QStringList>("urls");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<int>("unsupported");

        QTest::newRow("file") << QStringList({"loose/clip.mp4"})
                              << QStringList({"clip.mp4 <- loose/clip.mp4"}) << 0;
        QTest::newRow("extension in capitals")
            << QStringList({"loose/song.FLAC"}) << QStringList({"song.FLAC <- loose/song.FLAC"})
            << 0;
        QTest::newRow("linked file is resolved")
            << QStringList({"loose/clip-link.mkv"}) << QStringList({"clip.mp4 <- loose/clip.mp4"})
            << 0;
        QTest::newRow("path with dot-dot is standardised")
            << QStringList({"Shoot/../loose/clip.mp4"})
            << QStringList({"clip.mp4 <- loose/clip.mp4"}) << 0;
        // Dropped by name, a hidden file is taken like any other.
        QTest::newRow("hidden file dropped by name")
            << QStringList({"loose/.hidden.mov"})
            << QStringList({".hidden.mov <- loose/.hidden.mov"}) << 0;
        // Two paths with no entry at all and one link without a target: all three are counted,
        // whether the extension is a media one or not.
        QTest::newRow("missing paths are counted")
            << QStringList({"loose/missing.mov", "loose/missing.txt", "Shoot/dangling.txt"})
            << QStringList() << 3;
        QTest::newRow("special files dropped by name are counted")
            << QStringList({"Special/fifo.mp4", "Special/socket.mp3", "Special/folder.mp4",
                            "Special/fifo-link.mov", "Special/dangling.mov"})
            << QStringList() << 5;
        // Only good.mp4 is taken: nothing blocks on the FIFO, the folder named like a
        // video is not entered, and the name that is not UTF-8 is not carried.
        QTest::newRow("special entries in a folder are counted")
            << QStringList({"Special"}) << QStringList({"Special/good.mp4 <- Special/good.mp4"})
            << 6;
        // Each dropped text file counts by itself, although both are called notes.txt.
        QTest::newRow("unsupported files are counted")
            << QStringList({"loose/notes.txt", "Shoot/notes.txt", "loose/clip.mp4"})
            << QStringList({"clip.mp4 <- loose/clip.mp4"}) << 2;
        // The prefix is Day1, not Day1Link. Seen from Day1, f.mov lies outside the dropped folder,
        // so it becomes "Day1/f.mov" here but "Shoot/.stash/f.mov" when Shoot is dropped. The one
        // unsupported entry is README; the hidden .d.mov is left out without being counted.
        QTest::newRow("linked folder is named after its target")
            << QStringList({"Day1Link"})
            << QStringList({"Day1/a.mov <- Shoot/Day1/a.mov", "Day1/f.mov <- Shoot/.stash/f.mov"})
            << 1;
        QTest::newRow("folder reached through a linked folder")
            << QStringList({"ShootLink/Foo.app"})
            << QStringList({"Foo.app/Contents/e.mp4 <- Shoot/Foo.app/Contents/e.mp4"}) << 0;
    }
    void droppedItems()
    {
        QFETCH(QStringList, urls);
        QFETCH(QStringList, expected);
        QFETCH(int, unsupported);

        const IntakeScanResult result =
            FileIntakeService::scan(paths(urls), ConversionMode::videoToVideo);

        QCOMPARE(describeAll(result, m_base), expected);
        QCOMPARE(result.unsupportedCount, unsupported);
    }

    // The batch's destination is a folder however its path reaches it; a dropped folder's
    // walk does not enter it, but the dropped folder itself is always searched.
    void destinationIsLeftOut_data()
    {
        QTest::addColumn<QString>("dropped");
        QTest::addColumn<QString>("destination");
        QTest::addColumn<bool>("mounted");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<QStringList>("leftOut");

        // Both lists are written in sorted order, "out" before "sub" before "take", because
        // describe sorts the actual lines and the test does not sort the expected ones.
        const QStringList sources = {"Batch/sub/take2.mov <- Batch/sub/take2.mov",
                                     "Batch/take.mov <- Batch/take.mov"};
        const QStringList everything =
            QStringList{"Batch/out/Batch/sub/take2.mp4 <- Batch/out/Batch/sub/take2.mp4",
                        "Batch/out/Batch/take.mp4 <- Batch/out/Batch/take.mp4"} +
            sources;
        QTest::newRow("subfolder") << "Batch"
                                   << "Batch/out" << false << sources << QStringList{"Batch/out"};
        // The folder left out is reported by its place in the dropped tree, Batch/out, not by the
        // name the destination was given.
        QTest::newRow("named through a link")
            << "Batch"
            << "OutLink" << false << sources << QStringList{"Batch/out"};
        // Comparing resolved paths is not enough to recognise this destination, as the two names
        // of the folder stay different.
        QTest::newRow("named through a bind mount")
            << "Batch"
            << "BoundOut" << true << sources << QStringList{"Batch/out"};
        // The reverse case: the destination has a plain path outside, and the walk meets the same
        // folder at Mounted/bound.
        QTest::newRow("bound inside the dropped folder")
            << "Mounted"
            << "Outputs" << true << QStringList{"Mounted/take.mov <- Mounted/take.mov"}
            << QStringList{"Mounted/bound"};
        // Nothing is left out when the destination is the folder that was dropped, so the earlier
        // outputs are found along with the sources.
        QTest::newRow("the dropped folder itself")
            << "Batch"
            << "Batch" << false << everything << QStringList();
        QTest::newRow("outside") << "Batch"
                                 << "Outputs" << false << everything << QStringList();
        // A destination that does not exist yet matches no folder and must not disturb the scan.
        QTest::newRow("not made yet") << "Batch"
                                      << "Batch/new" << false << everything << QStringList();
    }
    void destinationIsLeftOut()
    {
        QFETCH(QString, dropped);
        QFETCH(QString, destination);
        QFETCH(bool, mounted);
        QFETCH(QStringList, expected);
        QFETCH(QStringList, leftOut);
        // QSKIP ends just the current row, so the rows without a mount still run where mounting is
        // not allowed.
        if (mounted && !m_mountFailure.isEmpty())
            QSKIP(qPrintable(m_mountFailure));

        const IntakeScanResult result = FileIntakeService::scan(
            {path(dropped)}, ConversionMode::videoToVideo, path(destination));

        QCOMPARE(describe(result.acceptedFiles, m_base), expected);
        QCOMPARE(result.skippedDestinationFolders, paths(leftOut));
        // A folder left out as the destination is listed separately and does not add to the
        // unsupported count.
        QCOMPARE(result.unsupportedCount, 0);
    }

    // An empty reason stands for a path that is not refused. rejectionReason takes no mode, so
    // audio and video are equally acceptable to it.
    void rejectionReason_data()
    {
        QTest::addColumn<QString>("relative");
        QTest::addColumn<QString>("reason");

        QTest::newRow("media file") << "loose/clip.mp4" << QString();
        QTest::newRow("media file of the other kind") << "Shoot/b.mp3" << QString();
        // An ordinary folder is not refused, while Special/folder.mp4 below is, because its name
        // carries a media extension.
        QTest::newRow("folder") << "Shoot" << QString();
        QTest::newRow("linked media file") << "loose/clip-link.mkv" << QString();
        QTest::newRow("missing") << "loose/missing.mov"
                                 << "no such file or folder";
        // The link itself exists, which sets it apart from a missing path and gives it a reason of
        // its own.
        QTest::newRow("dangling link") << "Special/dangling.mov"
                                       << "broken link";
        QTest::newRow("FIFO") << "Special/fifo.mp4"
                              << "not a regular file";
        QTest::newRow("link to a FIFO") << "Special/fifo-link.mov"
                                        << "not a regular file";
        QTest::newRow("socket") << "Special/socket.mp3"
                                << "not a regular file";
        QTest::newRow("folder named like a video") << "Special/folder.mp4"
                                                   << "a folder, not a media file";
        QTest::newRow("not a media file") << "loose/notes.txt"
                                          << "not a supported file";
    }
    void rejectionReason()
    {
        QFETCH(QString, relative);
        QFETCH(QString, reason);

        // value_or turns the absence of a reason into an empty string, so one column can describe
        // both outcomes.
        QCOMPARE(FileIntakeService::rejectionReason(path(relative)).value_or(QString()), reason);
    }

    // The two modes that start from video sort the files alike; audioToAudio swaps the accepted
    // and skipped kinds. In each row the skipped list of the accepted kind is empty.
    void filesAreSortedByMode_data()
    {
        QTest::addColumn<ConversionMode>("mode");
        QTest::addColumn<QStringList>("accepted");
        QTest::addColumn<QStringList>("skippedVideo");
        QTest::addColumn<QStringList>("skippedAudio");

        QTest::newRow("videoToVideo")
            << ConversionMode::videoToVideo << QStringList({"clip.mp4", "a.mov"}) << QStringList()
            << QStringList({"song.FLAC", "b.mp3"});
        QTest::newRow("videoToAudio")
            << ConversionMode::videoToAudio << QStringList({"clip.mp4", "a.mov"}) << QStringList()
            << QStringList({"song.FLAC", "b.mp3"});
        QTest::newRow("audioToAudio")
            << ConversionMode::audioToAudio << QStringList({"song.FLAC", "b.mp3"})
            << QStringList({"clip.mp4", "a.mov"}) << QStringList();
    }
    void filesAreSortedByMode()
    {
        QFETCH(ConversionMode, mode);
        QFETCH(QStringList, accepted);
        QFETCH(QStringList, skippedVideo);
        QFETCH(QStringList, skippedAudio);

        // Files are dropped by name here, so their relative path is the bare file name:
        // Shoot/Day1/a.mov becomes "a.mov". The text file is the one unsupported item in each
        // mode.
        const IntakeScanResult result =
            FileIntakeService::scan(paths({"loose/clip.mp4", "loose/song.FLAC", "loose/notes.txt",
                                           "Shoot/Day1/a.mov", "Shoot/b.mp3"}),
                                    mode);

        // Dropped files keep the order of the drop.
        QCOMPARE(relativePaths(result.acceptedFiles), accepted);
        QCOMPARE(relativePaths(result.skippedVideoFiles), skippedVideo);
        QCOMPARE(relativePaths(result.skippedAudioFiles), skippedAudio);
        QCOMPARE(result.unsupportedCount, 1);
    }

    // Three dropped paths yield four records: clip.mp4 and h.m4a through their links, and a.mov
    // and f.mov from the folder Day1.
    void recordsCarryKindAndSize()
    {
        const IntakeScanResult result =
            FileIntakeService::scan(paths({"loose/clip-link.mkv", "Shoot/alias.m4a", "Shoot/Day1"}),
                                    ConversionMode::videoToVideo);

        QHash<QString, MediaFile> byPath;
        for (const MediaFile &file :
             result.acceptedFiles + result.skippedVideoFiles + result.skippedAudioFiles) {
            // The scan leaves the metadata unset.
            QVERIFY(!file.metadata);
            byPath.insert(file.relativePath, file);
        }
        // The hash is keyed by relative path, so two records sharing a path would leave fewer than
        // four entries.
        QCOMPARE(byPath.size(), 4);
        // The size of the target, not of the link.
        QCOMPARE(byPath.value("clip.mp4").fileSize, 1234);
        QCOMPARE(byPath.value("clip.mp4").kind, MediaKind::video);
        QCOMPARE(byPath.value("h.m4a").fileSize, 7);
        QCOMPARE(byPath.value("h.m4a").kind, MediaKind::audio);
        QCOMPARE(byPath.value("Day1/a.mov").fileSize, 3);
        QCOMPARE(byPath.value("Day1/f.mov").fileSize, 11);

        // A set drops duplicates, so four entries prove that the ids differ. Records left with a
        // null id would collapse into one.
        QSet<QUuid> ids;
        for (const MediaFile &file : std::as_const(byPath))
            ids.insert(file.id);
        QCOMPARE(ids.size(), 4);
    }
};

PELKO_REGISTER_TEST(FileIntakeServiceTest)
#include "tst_fileintakeservice.moc"
