#include "FakeExecutable.h"
#include "TestRegistry.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <climits>
#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

using namespace pelko::test;

namespace {

// Generous: other builds may be keeping the machine busy.
constexpr int answerTimeout = 30'000;
constexpr int endTimeout = 10'000;

// What happens to a watched item before the program dies.
enum class Change { replaced, replacedByLink, released, cleanEnd };

bool present(const QString &path)
{
    struct stat status = {};
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0;
}

QString linkTarget(const QString &link)
{
    char target[PATH_MAX];
    const ssize_t size = ::readlink(QFile::encodeName(link).constData(), target, sizeof target);
    return size < 0 ? QString() : QFile::decodeName(QByteArray(target, size));
}

// The test program (guarded_program.cpp) in a process group of its own, as a shell starts
// a foreground job, working in `folder`.
class GuardedProgram {
public:
    explicit GuardedProgram(const QString &folder)
    {
        m_process.setWorkingDirectory(folder);
        m_process.setChildProcessModifier([] { ::setpgid(0, 0); });
        m_process.start(QStringLiteral(PELKO_GUARDED_PROGRAM), QStringList());
    }
    ~GuardedProgram()
    {
        m_process.kill();
        m_process.waitForFinished();
    }
    GuardedProgram(const GuardedProgram &) = delete;
    GuardedProgram &operator=(const GuardedProgram &) = delete;

    // Up with its guardian, which names itself once it is ready.
    [[nodiscard]] bool started()
    {
        if (!m_process.waitForStarted() || !answered())
            return false;
        const qint64 pid = m_process.processId();
        m_guardian =
            QString::fromLatin1(contentsOf(QStringLiteral("/proc/%1/task/%1/children").arg(pid)))
                .section(u' ', 0, 0)
                .toLongLong();
        const QString name = QStringLiteral("/proc/%1/comm").arg(m_guardian);
        return m_guardian > 0 &&
               QTest::qWaitFor([&] { return contentsOf(name) == "pelko-guardian\n"; },
                               answerTimeout);
    }
    [[nodiscard]] bool tell(const QString &line)
    {
        m_process.write(QFile::encodeName(line) + '\n');
        return answered();
    }
    [[nodiscard]] qint64 guardian() const { return m_guardian; }
    [[nodiscard]] bool endsBy(int signal, bool toGroup)
    {
        const auto pid = static_cast<pid_t>(m_process.processId());
        return ::kill(toGroup ? -pid : pid, signal) == 0 && m_process.waitForFinished(endTimeout) &&
               m_process.exitStatus() == QProcess::CrashExit;
    }

private:
    bool answered()
    {
        while (!m_process.canReadLine()) {
            if (!m_process.waitForReadyRead(answerTimeout))
                return false;
        }
        return m_process.readLine() == "ok\n";
    }

    QProcess m_process;
    qint64 m_guardian = 0;
};

} // namespace

Q_DECLARE_METATYPE(Change)

// The guardian of a program that dies with temporary items: a file, and a private folder
// holding the files ffmpeg writes.
class TemporaryGuardianTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

    [[nodiscard]] QString path(const QString &relative) const { return m_dir.filePath(relative); }

    QString makeItem(const QString &item, bool folder, const QByteArray &contents)
    {
        if (!folder) {
            writeFile(item, contents);
            return item;
        }
        QDir().mkpath(item);
        QFile::setPermissions(item, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                        QFileDevice::ExeOwner);
        writeFile(item + "/clip.mp4", contents);
        writeFile(item + "/ffmpeg.log", contents);
        return item;
    }

    // A file whose path is PATH_MAX - 1 bytes long, the longest one that can be opened.
    QString longestPath()
    {
        const QString segment(200, u'd');
        QString folder = path(QStringLiteral("deep"));
        const QString prefix = QStringLiteral("/.pelko-tmp-");
        while (folder.size() + 1 + segment.size() + prefix.size() + 1 < PATH_MAX - 1)
            folder += u'/' + segment;
        return makeItem(folder + prefix +
                            QString(PATH_MAX - 1 - folder.size() - prefix.size(), u'x'),
                        false, "partial");
    }

private Q_SLOTS:
    void init() { QVERIFY(m_dir.isValid()); }
    void cleanup()
    {
        QDir(m_dir.path()).removeRecursively();
        QDir().mkpath(m_dir.path());
    }

    void removesWhatADeadProgramLeft_data()
    {
        QTest::addColumn<int>("signal");
        QTest::addColumn<bool>("toGroup");
        QTest::addColumn<bool>("guardianSignalled");
        QTest::newRow("SIGKILL") << int(SIGKILL) << false << false;
        QTest::newRow("SIGKILL to its group") << int(SIGKILL) << true << false;
        // A terminal's Ctrl-C and hangup reach its whole foreground group.
        QTest::newRow("SIGINT to its group") << int(SIGINT) << true << false;
        QTest::newRow("SIGHUP to its group") << int(SIGHUP) << true << false;
        // pkill -f finds the guardian by the program's command line.
        QTest::newRow("stop signals to the guardian, then SIGKILL")
            << int(SIGKILL) << false << true;
    }
    void removesWhatADeadProgramLeft()
    {
        QFETCH(int, signal);
        QFETCH(bool, toGroup);
        QFETCH(bool, guardianSignalled);
        writeFile(path(QStringLiteral("media/clip.mp4")), "the user's");
        const QStringList items = {
            makeItem(path(QStringLiteral("media/.pelko-tmp-file.mp4")), false, "partial"),
            makeItem(path(QStringLiteral("media/.pelko-tmp-folder")), true, "partial"),
            longestPath(),
        };
        GuardedProgram program(m_dir.path());
        QVERIFY(program.started());
        // Relative to the program's working folder, which the guardian does not share.
        QVERIFY(program.tell(QStringLiteral("watch media/.pelko-tmp-file.mp4")));
        for (const QString &item : items.mid(1))
            QVERIFY(program.tell("watch " + item));
        if (guardianSignalled) {
            for (const int stop : {SIGINT, SIGTERM, SIGHUP, SIGPIPE})
                QCOMPARE(::kill(static_cast<pid_t>(program.guardian()), stop), 0);
        }

        QVERIFY(program.endsBy(signal, toGroup));
        QTRY_VERIFY_WITH_TIMEOUT(!processRuns(program.guardian()), endTimeout);
        for (const QString &item : items)
            QVERIFY2(!present(item), qPrintable(item));
        QCOMPARE(contentsOf(path(QStringLiteral("media/clip.mp4"))), "the user's");
    }

    // What took a watched item's name stays, and so does what the program released or left
    // with a clean end.
    void keepsWhatIsNotItsToRemove_data()
    {
        QTest::addColumn<bool>("folder");
        QTest::addColumn<Change>("change");
        for (const auto &[kind, folder] : {std::pair{"file", false}, std::pair{"folder", true}}) {
            QTest::addRow("%s replaced", kind) << folder << Change::replaced;
            QTest::addRow("%s replaced by a link", kind) << folder << Change::replacedByLink;
            QTest::addRow("%s released", kind) << folder << Change::released;
            QTest::addRow("%s, clean end", kind) << folder << Change::cleanEnd;
        }
    }
    void keepsWhatIsNotItsToRemove()
    {
        QFETCH(bool, folder);
        QFETCH(Change, change);
        const QString item =
            makeItem(path(QStringLiteral("media/.pelko-tmp-item")), folder, "partial");
        const QString usersOwn =
            makeItem(path(QStringLiteral("elsewhere/clip")), folder, "the user's");
        GuardedProgram program(m_dir.path());
        QVERIFY(program.started());
        QVERIFY(program.tell("watch " + item));

        const QString beside = item + ".new";
        switch (change) {
        case Change::replaced:
        case Change::replacedByLink:
            // Made beside it first, so it cannot be given the inode of the item it replaces.
            if (change == Change::replaced)
                makeItem(beside, folder, "the user's");
            else
                QVERIFY(QFile::link(usersOwn, beside));
            QVERIFY(folder ? QDir(item).removeRecursively() : QFile::remove(item));
            QVERIFY(QDir().rename(beside, item));
            break;
        case Change::released:
            QVERIFY(program.tell("release " + item));
            break;
        case Change::cleanEnd:
            QVERIFY(program.tell(QStringLiteral("end")));
            // It leaves at once, not with the program.
            QTRY_VERIFY_WITH_TIMEOUT(!processRuns(program.guardian()), endTimeout);
            break;
        }
        QVERIFY(program.endsBy(SIGKILL, false));
        QTRY_VERIFY_WITH_TIMEOUT(!processRuns(program.guardian()), endTimeout);

        const QString file = folder ? item + "/clip.mp4" : item;
        const bool kept = change == Change::released || change == Change::cleanEnd;
        QCOMPARE(contentsOf(file), kept ? "partial" : "the user's");
        QCOMPARE(contentsOf(folder ? usersOwn + "/clip.mp4" : usersOwn), "the user's");
    }

    // A `| tee` sees the program's end, and the disk of its working folder can be unmounted:
    // the guardian has nothing open but its socket and /dev/null, and works in the root.
    void holdsNothingOfTheProgram()
    {
        GuardedProgram program(m_dir.path());
        QVERIFY(program.started());
        const QString process = QStringLiteral("/proc/%1/").arg(program.guardian());
        QStringList held;
        for (const QString &descriptor :
             QDir(process + "fd").entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot))
            held.append(linkTarget(process + "fd/" + descriptor));
        QCOMPARE(held.size(), 4);
        QCOMPARE(held.count(QStringLiteral("/dev/null")), 3);
        QVERIFY2(held.filter(QRegularExpression(QStringLiteral(R"(\Asocket:\[\d+\]\z)"))).size() ==
                     1,
                 qPrintable(held.join(u' ')));
        QCOMPARE(linkTarget(process + "cwd"), QStringLiteral("/"));
    }
};

PELKO_REGISTER_TEST(TemporaryGuardianTest)
#include "tst_temporaryguardian.moc"
