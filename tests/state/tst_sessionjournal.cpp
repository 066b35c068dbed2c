#include "FakeExecutable.h"
#include "FakeMediaFramework.h"
#include "MemoryPreferenceStore.h"
#include "StateFixtures.h"
#include "TestRegistry.h"
#include "state/AppState.h"
#include "state/SessionJournal.h"
#include "toolchain/MediaProbeService.h"

#include <QCryptographicHash>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace pelko;
using namespace pelko::test;

namespace {

enum class Place { file, directory, linkElsewhere, fifo };

// A journal line as the format has it: a checksum of the JSON, a space, the JSON.
QByteArray line(const QByteArray &json)
{
    return QCryptographicHash::hash(json, QCryptographicHash::Sha256).toHex().left(16) + ' ' +
           json + '\n';
}

SessionRecord::Finished finished(const QString &source)
{
    return {source, source + QStringLiteral(".mp4")};
}

} // namespace

Q_DECLARE_METATYPE(Place)

// The journal's file: what it writes reads back, a cut or damaged file gives its intact
// prefix or nothing, and no link at its place is followed.
class SessionJournalTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

    [[nodiscard]] QString path(const QString &relative) const { return m_dir.filePath(relative); }
    [[nodiscard]] QString journalPath() const { return path(QStringLiteral("state/journal")); }

    // Three files below a dropped folder, the second done, with every kind of field set
    // away from its default.
    [[nodiscard]] SessionRecord session() const
    {
        SessionRecord session;
        session.settings.mode = ConversionMode::videoToAudio;
        session.settings.audioCodec = AudioCodec::opus;
        session.settings.audioQuality = AudioQualityTier::small;
        session.settings.loudness = LoudnessTarget::broadcast;
        session.settings.keepMetadata = false;
        session.settings.maxConcurrentJobs = 3;
        session.destinationMode = DestinationMode::customFolder;
        session.customDestination = path(QStringLiteral("Out put"));
        session.overwriteExisting = true;
        for (const QString &name :
             {QStringLiteral("Shoot/Day 1/a.mov"), QStringLiteral("Shoot/b\n\"é\".mkv"),
              QStringLiteral("Shoot/c.mp4")})
            session.files.append(queued(path(name), name, MediaKind::video));
        session.batch = SessionRecord::Batch{.running = true,
                                             .destinationMode = DestinationMode::customFolder,
                                             .folder = path(QStringLiteral("Out put"))};
        session.finished = {finished(session.files[1].url)};
        return session;
    }

    static QStringList paths(const QList<MediaFile> &files)
    {
        QStringList list;
        for (const MediaFile &file : files)
            list.append(file.url + u'|' + file.relativePath);
        return list;
    }

    static void compare(const std::optional<SessionRecord> &actual, const SessionRecord &expected)
    {
        QVERIFY(actual);
        QCOMPARE(actual->settings, expected.settings);
        QCOMPARE(actual->destinationMode, expected.destinationMode);
        QCOMPARE(actual->customDestination, expected.customDestination);
        QCOMPARE(actual->overwriteExisting, expected.overwriteExisting);
        QCOMPARE(paths(actual->files), paths(expected.files));
        QCOMPARE(actual->batch, expected.batch);
        QCOMPARE(actual->finished, expected.finished);
    }

    [[nodiscard]] ino_t inode() const
    {
        struct stat status = {};
        return ::lstat(QFile::encodeName(journalPath()).constData(), &status) == 0 ? status.st_ino
                                                                                   : 0;
    }

private Q_SLOTS:
    void cleanup()
    {
        QDir(m_dir.path()).removeRecursively();
        QDir().mkpath(m_dir.path());
    }

    void roundTrip()
    {
        const SessionRecord written = session();
        QVERIFY(SessionJournal(journalPath()).write(written));
        compare(SessionJournal(journalPath()).load(), written);
        // Only the user reads the state folder.
        struct stat folder = {};
        QCOMPARE(::stat(QFile::encodeName(path(QStringLiteral("state"))).constData(), &folder), 0);
        QCOMPARE(folder.st_mode & 0777, 0700u);
    }

    // Files done are added to the end of the file; any other change writes it anew in
    // another file renamed into place; a session without files leaves no journal.
    void writesWhatChanged()
    {
        SessionJournal journal(journalPath());
        SessionRecord now = session();
        QVERIFY(journal.write(now));
        const ino_t first = inode();
        const QByteArray before = contentsOf(journalPath());
        now.finished.append(finished(now.files[0].url));
        now.finished.append(finished(now.files[2].url));
        QVERIFY(journal.write(now));
        QCOMPARE(inode(), first);
        QVERIFY(contentsOf(journalPath()).startsWith(before));
        compare(SessionJournal(journalPath()).load(), now);

        now.batch->running = false;
        QVERIFY(journal.write(now));
        QVERIFY(inode() != first);
        compare(SessionJournal(journalPath()).load(), now);
        QCOMPARE(QDir(path(QStringLiteral("state"))).entryList(QDir::Files | QDir::Hidden),
                 QStringList{QStringLiteral("journal")});

        now.files.clear();
        QVERIFY(journal.write(now));
        QVERIFY(!QFileInfo::exists(journalPath()));
    }

    void damaged_data()
    {
        QTest::addColumn<Place>("place");
        QTest::addColumn<QByteArray>("text");
        // How many of the session's files and finished files it keeps; -1: no session.
        QTest::addColumn<int>("files");
        QTest::addColumn<int>("done");
        const QByteArray whole = SessionJournal::encode(session());
        const QList<QByteArray> lines = whole.split('\n');
        // Lines: the session, three files, one done, and the empty rest after the last end.
        QCOMPARE(lines.size(), 6);
        const QByteArray upToSecondFile = lines.mid(0, 3).join('\n') + '\n';
        QTest::newRow("intact") << Place::file << whole << 3 << 1;
        QTest::newRow("cut in the middle of a record")
            << Place::file << upToSecondFile + lines[3].left(lines[3].size() / 2) << 2 << 0;
        QTest::newRow("last line without its end") << Place::file << whole.chopped(1) << 3 << 0;
        QByteArray flipped = whole;
        flipped[upToSecondFile.size() + 40] = flipped[upToSecondFile.size() + 40] ^ 0x20;
        QTest::newRow("a changed byte") << Place::file << flipped << 2 << 0;
        QTest::newRow("garbage") << Place::file
                                 << QByteArray("\x7f"
                                               "ELF\x02\x01\x01\0\0\0garbage\n\n{}\n",
                                               24)
                                 << -1 << 0;
        QTest::newRow("empty") << Place::file << QByteArray() << -1 << 0;
        QTest::newRow("a record of a newer version among them")
            << Place::file
            << upToSecondFile +
                   line(R"({"v":2,"type":"file","path":"/elsewhere.mov","relativePath":"x"})") +
                   lines.mid(3).join('\n')
            << 3 << 1;
        QTest::newRow("all of a newer version")
            << Place::file
            << line(R"({"v":2,"type":"session","settings":{}})") +
                   line(R"({"v":2,"type":"file","path":"/a.mov"})")
            << -1 << 0;
        QTest::newRow("records without a session")
            << Place::file << lines.mid(1).join('\n') << -1 << 0;
        QTest::newRow("a directory") << Place::directory << QByteArray() << -1 << 0;
        QTest::newRow("a link to a journal elsewhere") << Place::linkElsewhere << whole << -1 << 0;
        QTest::newRow("a named pipe") << Place::fifo << QByteArray() << -1 << 0;
    }
    void damaged()
    {
        QFETCH(Place, place);
        QFETCH(QByteArray, text);
        QFETCH(int, files);
        QFETCH(int, done);
        QDir().mkpath(path(QStringLiteral("state")));
        const QString elsewhere = path(QStringLiteral("elsewhere"));
        switch (place) {
        case Place::file:
            writeFile(journalPath(), text);
            break;
        case Place::directory:
            QVERIFY(QDir().mkpath(journalPath()));
            break;
        case Place::linkElsewhere:
            writeFile(elsewhere, text);
            QVERIFY(QFile::link(elsewhere, journalPath()));
            break;
        case Place::fifo:
            QCOMPARE(::mkfifo(QFile::encodeName(journalPath()).constData(), 0600), 0);
            break;
        }

        SessionJournal journal(journalPath());
        const std::optional<SessionRecord> loaded = journal.load();
        QCOMPARE(loaded.has_value(), files >= 0);
        if (loaded) {
            SessionRecord expected = session();
            expected.files = expected.files.first(files);
            expected.finished = expected.finished.first(done);
            compare(loaded, expected);
        }

        // The next write starts the journal anew, in place of a link, never through it.
        const SessionRecord next = session();
        QCOMPARE(journal.write(next), place != Place::directory);
        if (place == Place::directory) {
            QVERIFY(QFileInfo(journalPath()).isDir());
            return;
        }
        QVERIFY(!QFileInfo(journalPath()).isSymLink());
        compare(SessionJournal(journalPath()).load(), next);
        if (place == Place::linkElsewhere)
            QCOMPARE(contentsOf(elsewhere), text);
    }

    // What a restore puts back: the files not done that are still there as regular files
    // of the session's mode.
    void restorableFiles()
    {
        SessionRecord last = session();
        last.files.append(
            queued(path(QStringLiteral("d.mp4")), QStringLiteral("d.mp4"), MediaKind::video));
        last.files.append(
            queued(path(QStringLiteral("e.txt")), QStringLiteral("e.txt"), MediaKind::video));
        last.files.append(queued(path(QStringLiteral("folder.mp4")), QStringLiteral("folder.mp4"),
                                 MediaKind::video));
        for (const MediaFile &file : std::as_const(last.files))
            touch(file.url, QByteArray(1234, 'x'));
        QFile::remove(path(QStringLiteral("d.mp4")));
        QFile::remove(path(QStringLiteral("folder.mp4")));
        QVERIFY(QDir().mkpath(path(QStringLiteral("folder.mp4"))));
        const QList<MediaFile> restorable = last.restorableFiles();
        QCOMPARE(paths(restorable), paths({last.files[0], last.files[2]}));
        for (const MediaFile &file : restorable) {
            QCOMPARE(file.fileSize, 1234);
            QCOMPARE(file.kind, MediaKind::video);
        }
    }
};

// The window's session kept as it changes, offered back at the next start, and gone after
// a clean end with an empty queue.
class SessionKeeperTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    MemoryPreferenceStore m_preferences;
    std::unique_ptr<MediaProbeService> m_probe;

    [[nodiscard]] QString path(const QString &relative) const { return m_dir.filePath(relative); }
    [[nodiscard]] QString journalPath() const { return path(QStringLiteral("state/journal")); }

    // A start of the window's state, with the keeper's writes counted from its first, made
    // once it has read the last journal.
    struct Started {
        std::unique_ptr<AppState> state;
        std::unique_ptr<QSignalSpy> written;

        AppState *operator->() const { return state.get(); }
    };

    // With an ffmpeg that encodes what the settings choose at first, so that the search
    // changes none of them, and whose conversions write their output, except those of a
    // file named "held", which wait for the file `release`.
    Started start()
    {
        writeFakeExecutable(
            path(QStringLiteral("bin/ffmpeg")),
            QStringLiteral("case \"$1\" in\n"
                           "  -version) echo 'ffmpeg version 6.1.1'; exit 0;;\n"
                           "  -hide_banner) printf ' %s\\n' 'V....D libx264 H.264' "
                           "'A....D libmp3lame MP3' 'A....D libopus Opus'; exit 0;;\n"
                           "esac\n"
                           "prev=; for a; do [ \"$prev\" = -i ] && in=$a; prev=$a; out=$a; done\n"
                           "echo \"$in\" >> '%1'\n"
                           "case \"$in\" in *held*) while [ ! -e '%2' ]; do sleep 0.05; done;; "
                           "esac\n"
                           "printf converted > \"$out\"\n")
                .arg(path(QStringLiteral("converted")), path(QStringLiteral("release"))));
        auto state = std::make_unique<AppState>(
            AppStateServices{
                .preferences = &m_preferences,
                .probeService = m_probe.get(),
                .searchPaths = candidateSearchPaths(QDir(m_dir.path())),
                .downloadsFolder = std::nullopt,
                .sessionJournal = journalPath(),
            },
            /*skipInitialProbe=*/true);
        // Before the event loop runs: the keeper tells nothing earlier.
        auto written = std::make_unique<QSignalSpy>(state->session(), &SessionKeeper::written);
        QCoro::waitFor(state->refreshFFmpegInstallation());
        return {std::move(state), std::move(written)};
    }

    QStringList media(const QStringList &names) const
    {
        QStringList files;
        for (const QString &name : names) {
            touch(path(name));
            files.append(path(name));
        }
        return files;
    }

    static QStringList queuedPaths(const Started &started)
    {
        QStringList paths;
        for (const MediaFile &file : started->queue().files())
            paths.append(file.relativePath);
        return paths;
    }

    // The last session: four sounds below a dropped folder, the first done, the third gone
    // since, converted into `out` as Opus with the batch `running` or not.
    void writeLastSession(bool running) const
    {
        SessionRecord last;
        last.settings.mode = ConversionMode::audioToAudio;
        last.settings.audioCodec = AudioCodec::opus;
        last.settings.keepMetadata = false;
        last.destinationMode = DestinationMode::askEveryTime;
        last.overwriteExisting = true;
        for (const QString &name :
             {QStringLiteral("Set/one.wav"), QStringLiteral("Set/two.wav"),
              QStringLiteral("Set/three.wav"), QStringLiteral("Set/four.wav")})
            last.files.append(queued(path(name), name, MediaKind::audio));
        media({QStringLiteral("Set/one.wav"), QStringLiteral("Set/two.wav"),
               QStringLiteral("Set/four.wav")});
        last.batch = SessionRecord::Batch{.running = running,
                                          .destinationMode = DestinationMode::askEveryTime,
                                          .folder = path(QStringLiteral("out"))};
        last.finished = {{last.files[0].url, path(QStringLiteral("out/Set/one.opus"))}};
        QVERIFY(SessionJournal(journalPath()).write(last));
    }

private Q_SLOTS:
    void init()
    {
        m_preferences.values.clear();
        auto framework = std::make_shared<FakeMediaFramework>();
        framework->asset = {4.5, true, {{MediaAssetInfo::TrackType::audio, {}, {}, {}}}};
        m_probe = std::make_unique<MediaProbeService>(framework);
    }
    void cleanup()
    {
        QDir(m_dir.path()).removeRecursively();
        QDir().mkpath(m_dir.path());
    }

    // Many changes in one turn of the event loop make one write, which holds the last.
    void changesAreGathered()
    {
        const Started state = start();
        QTRY_COMPARE(state.written->size(), 1);
        QCoro::waitFor(state->addFiles(media({QStringLiteral("a.mp4"), QStringLiteral("b.mp4")})));
        QTRY_COMPARE(state.written->size(), 2);
        const auto kept = [this] { return SessionJournal(journalPath()).load(); };
        QCOMPARE(kept()->files.size(), 2);

        ConversionSettings settings = state->userSettings().settings();
        for (int i = 0; i < 200; ++i) {
            settings.maxConcurrentJobs = i;
            state->setSettings(settings);
            state->setOverwriteExisting(i % 2 == 0);
        }
        QTRY_COMPARE(state.written->size(), 3);
        QCOMPARE(kept()->settings.maxConcurrentJobs, 199);
        QCOMPARE(kept()->overwriteExisting, false);
        // One change more once that write is done: the one write that follows holds it.
        state->setDestinationMode(DestinationMode::customFolder);
        QTRY_COMPARE(state.written->size(), 4);
        QCOMPARE(kept()->destinationMode, DestinationMode::customFolder);
        QCOMPARE(kept()->files.size(), 2);
    }

    // A quit with files left leaves them for the next start; one with an empty queue, after
    // a clear too, leaves no journal, and the next start offers nothing.
    void cleanEnd_data()
    {
        QTest::addColumn<bool>("clear");
        QTest::newRow("files left") << false;
        QTest::newRow("cleared") << true;
    }
    void cleanEnd()
    {
        QFETCH(bool, clear);
        {
            const Started state = start();
            QCoro::waitFor(state->addFiles(media({QStringLiteral("a.mp4")})));
            QCoro::waitFor(state->queue().waitForProbing());
            if (clear)
                state->clearFiles();
        }
        QCOMPARE(QFileInfo::exists(journalPath()), !clear);
        // Read once it is offered, or once the first write removed what was left.
        const Started next = start();
        QTRY_VERIFY(next->session()->offer() || !next.written->isEmpty());
        QCOMPARE(next->session()->offer().has_value(), !clear);
        if (!clear)
            QCOMPARE(next->session()->offer()->files.size(), 1);
    }

    // Restore puts back the files not done that are still there, with the choices of their
    // session; its batch goes on with them into its folder when it was under way.
    void restore_data()
    {
        QTest::addColumn<bool>("running");
        QTest::newRow("batch under way") << true;
        QTest::newRow("batch ended") << false;
    }
    void restore()
    {
        QFETCH(bool, running);
        writeLastSession(running);
        const Started state = start();
        QTRY_VERIFY(state->session()->offer());
        QCOMPARE(state->session()->offer()->files.size(), 2);
        QSignalSpy finished(&state->batch(), &BatchLauncher::batchFinished);

        QCoro::waitFor(state->restoreLastSession());
        QVERIFY(!state->session()->offer());
        QCOMPARE(queuedPaths(state), (QStringList{"Set/two.wav", "Set/four.wav"}));
        QCOMPARE(state->userSettings().settings().mode, ConversionMode::audioToAudio);
        QCOMPARE(state->userSettings().settings().audioCodec, AudioCodec::opus);
        QCOMPARE(state->userSettings().settings().keepMetadata, false);
        QCOMPARE(state->userSettings().overwriteExisting(), true);
        if (!running) {
            QVERIFY(state->batch().engine().jobs().isEmpty());
            QVERIFY(state->availableActions().start);
            return;
        }
        QVERIFY(finished.wait(20'000));
        QCOMPARE(state->batch().engine().completedCount(), 2);
        QCOMPARE(linesOf(path(QStringLiteral("converted"))),
                 (QStringList{path(QStringLiteral("Set/two.wav")),
                              path(QStringLiteral("Set/four.wav"))}));
        QVERIFY(QFileInfo::exists(path(QStringLiteral("out/Set/two.opus"))));
        QVERIFY(QFileInfo::exists(path(QStringLiteral("out/Set/four.opus"))));
    }

    // Not Now forgets the last session; until it is answered, its journal stays while this
    // session has no files.
    void notNow()
    {
        writeLastSession(true);
        {
            const Started state = start();
            QTRY_VERIFY(state->session()->offer());
        }
        QVERIFY(QFileInfo::exists(journalPath()));
        const Started state = start();
        QTRY_VERIFY(state->session()->offer());
        state->discardLastSession();
        QVERIFY(!state->session()->offer());
        QTRY_VERIFY(!QFileInfo::exists(journalPath()));
    }

    // A quit during a batch cancels it on its way out; the journal keeps it under way, with
    // the files done by then, so that a restore goes on with it.
    void quitKeepsTheBatchUnderWay()
    {
        const QStringList files =
            media({QStringLiteral("in/quick.wav"), QStringLiteral("in/held.wav")});
        {
            const Started state = start();
            QCoro::waitFor(state->addFiles(files));
            QCoro::waitFor(state->queue().waitForProbing());
            QSignalSpy finished(&state->batch(), &BatchLauncher::batchFinished);
            ConversionSettings settings = state->userSettings().settings();
            settings.maxConcurrentJobs = 1;
            state->setSettings(settings);
            state->launchBatch(path(QStringLiteral("out")), *state->ffmpeg().installation());
            QTRY_COMPARE(state->batch().engine().completedCount(), 1);
            state->keepSessionAsItIs();
            state->cancelConversion();
            QVERIFY(finished.wait(20'000));
        }
        const std::optional<SessionRecord> kept = SessionJournal(journalPath()).load();
        QVERIFY(kept);
        QVERIFY(kept->batch);
        QVERIFY(kept->batch->running);
        QCOMPARE(kept->batch->folder, std::optional(path(QStringLiteral("out"))));
        QCOMPARE(kept->finished.size(), 1);
        QCOMPARE(kept->finished.first().source, files.first());
        QCOMPARE(paths(kept->restorableFiles()), QStringList{files.last()});
    }

private:
    static QStringList paths(const QList<MediaFile> &files)
    {
        QStringList list;
        for (const MediaFile &file : files)
            list.append(file.url);
        return list;
    }
};

PELKO_REGISTER_TEST(SessionJournalTest)
PELKO_REGISTER_TEST(SessionKeeperTest)
#include "tst_sessionjournal.moc"
