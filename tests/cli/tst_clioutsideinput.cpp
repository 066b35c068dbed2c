#include "CliFaultFixture.h"
#include "MediaGenerator.h"
#include "TestRegistry.h"
#include "engine/FailureReason.h"

#include <QColor>
#include <QDir>
#include <QImage>
#include <QJsonArray>
#include <QScopeGuard>

#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

using namespace pelko;
using namespace pelko::test;

namespace {

const QString cliProgram = QStringLiteral(PELKO_CLI_EXECUTABLE);

ProgramResult cli(const QStringList &arguments)
{
    return runProgram(cliProgram, arguments);
}

struct FedRun {
    int status = -1;
    QByteArray standardError;
    // The most memory the program held: its peak resident set size, as wait4 reports it.
    qint64 peakBytes = 0;
};

// Runs the program with `piece` written to its standard input again and again until
// `size` bytes are written or the program stops reading.
FedRun runFed(const QStringList &arguments, const QByteArray &piece, qint64 size,
              const QString &errorFile)
{
    FedRun run;
    int input[2];
    if (::pipe2(input, O_CLOEXEC) != 0)
        return run;
    const QByteArray errorPath = QFile::encodeName(errorFile);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errorPath.constData(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    QList<QByteArray> encoded = {QFile::encodeName(cliProgram)};
    for (const QString &argument : arguments)
        encoded.append(argument.toUtf8());
    std::vector<char *> argv;
    for (QByteArray &argument : encoded)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(input[0]);
    if (spawned != 0) {
        ::close(input[1]);
        return run;
    }
    // A program that stops reading makes the next write fail with EPIPE, not end the test.
    const auto previous = ::signal(SIGPIPE, SIG_IGN);
    for (qint64 written = 0; written < size;) {
        const ssize_t count = ::write(input[1], piece.constData(), piece.size());
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            break;
        written += count;
    }
    ::close(input[1]);
    ::signal(SIGPIPE, previous);
    int status = 0;
    rusage usage{};
    if (::wait4(pid, &status, 0, &usage) != pid)
        return run;
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.standardError = contentsOf(errorFile);
    run.peakBytes = qint64{usage.ru_maxrss} * 1024;
    return run;
}

// Whether the text a person reads carries no byte a terminal takes for a command: valid
// UTF-8 with no C0 control but the line feed, no DEL and no C1 control.
bool printable(const QByteArray &text)
{
    if (QString::fromUtf8(text).toUtf8() != text)
        return false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        const auto next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
        if ((byte < 0x20 && byte != '\n') || byte == 0x7F ||
            (byte == 0xC2 && next >= 0x80 && next <= 0x9F))
            return false;
    }
    return true;
}

} // namespace

// Standard input and job lines are outside input: a reader that holds them whole can be
// made to take any amount of memory (a job line of 100 MB once took 1.4 GB).
class CliInputBoundTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

private Q_SLOTS:
    void oversizedInputRefused_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QByteArray>("piece");
        QTest::addColumn<qint64>("size");
        QTest::addColumn<QString>("error");
        constexpr qint64 megabyte = 1'000'000;
        const QByteArray longLine(1 << 20, 'x');
        QByteArray shortLines;
        for (int i = 0; i < 1024; ++i)
            shortLines += QByteArray(1023, ' ') + '\n';
        QTest::newRow("summary, one line of 100 MB")
            << "summary" << longLine << 100 * megabyte
            << "pelko-converter-cli: standard input line 1: longer than 64 KiB\n";
        QTest::newRow("summary, 300 MB of lines")
            << "summary" << shortLines << 300 * megabyte
            << "pelko-converter-cli: standard input: more than 256 MiB of lines in all\n";
        QTest::newRow("run-job, one line of 100 MB")
            << "run-job" << longLine << 100 * megabyte
            << "pelko-converter-cli: job line 1: longer than 64 KiB\n";
        QTest::newRow("run-job, 300 MB of lines")
            << "run-job" << shortLines << 300 * megabyte
            << "pelko-converter-cli: standard input: more than 256 MiB of lines in all\n";
    }
    void oversizedInputRefused()
    {
        QFETCH(QString, command);
        QFETCH(QByteArray, piece);
        QFETCH(qint64, size);
        QFETCH(QString, error);
        const FedRun run = runFed({command}, piece, size, m_dir.filePath(QStringLiteral("err")));
        // Far below what holding the input would take; the program alone takes some 40 MB.
        QVERIFY2(run.peakBytes < 96 << 20,
                 qPrintable(QStringLiteral("peak %1 MiB").arg(run.peakBytes >> 20)));
        QCOMPARE(run.status, 2);
        QCOMPARE(QString::fromUtf8(run.standardError), error);
    }

    // Job lines given as operands are held to the same bound as those on standard input.
    void oversizedOperandRefused()
    {
        const ProgramResult run = cli({"run-job", QString(65 * 1024, u'x')});
        QCOMPARE(run.exitCode, 2);
        QCOMPARE(run.standardError, "pelko-converter-cli: job line 1: longer than 64 KiB\n");
    }
};

// Names and reasons come from outside: a file name on a shared archive could retitle the
// terminal, clear it or write the clipboard (OSC 52) if printed raw. Text shows each
// control character as an escape; JSON carries the name exactly.
class CliOutsideTextTest : public QObject, protected CliFaultFixture {
    Q_OBJECT

private Q_SLOTS:
    void init() { QVERIFY(m_dir.isValid()); }
    void cleanup() { emptyFolder(); }

    void hostileNamesEscaped_data()
    {
        QTest::addColumn<QString>("hostile");
        QTest::addColumn<QString>("shown");
        QTest::newRow("clear the screen") << "\x1b[2J\x1b[H"
                                          << "\\x1b[2J\\x1b[H";
        QTest::newRow("window title") << "\x1b]0;owned\x07"
                                      << "\\x1b]0;owned\\x07";
        QTest::newRow("OSC 52 clipboard") << "\x1b]52;c;cm0gLXJmIH4K\x1b\\"
                                          << "\\x1b]52;c;cm0gLXJmIH4K\\x1b\\\\";
        QTest::newRow("BEL") << "a\x07"
                             << "a\\x07";
        QTest::newRow("CR over the line") << "\rdone"
                                          << "\\x0ddone";
        QTest::newRow("LF") << "two\nlines"
                            << "two\\x0alines";
        QTest::newRow("tab") << "a\tb"
                             << "a\\x09b";
        QTest::newRow("DEL") << "a\x7f"
                             << "a\\x7f";
        QTest::newRow("C1 CSI") << QStringLiteral("\u009b2J") << "\\x9b2J";
        QTest::newRow("C1 OSC and ST") << QStringLiteral("\u009d0;t\u009c") << "\\x9d0;t\\x9c";
        QTest::newRow("line separator") << QStringLiteral("a\u2028b") << "a\\u2028b";
        QTest::newRow("right-to-left override") << QStringLiteral("\u202Egpj") << "gpj";
        // A backslash of the name's own cannot pass for an escape.
        QTest::newRow("backslash") << "a\\x1b"
                                   << "a\\\\x1b";
        QTest::newRow("letters of any script")
            << QStringLiteral("é 曲 \U0001F3AC") << QStringLiteral("é 曲 \U0001F3AC");
    }
    void hostileNamesEscaped()
    {
        QFETCH(QString, hostile);
        QFETCH(QString, shown);
        installFFmpeg(answersVersion, QStringLiteral("exit 1"));
        installFFprobe(answersProbe);
        const QString source = path("in/clip" + hostile + ".wav");
        writeFile(source, "not a recording\n");
        const QString shownSource = path("in/clip" + shown + ".wav");
        const QString shownRelative = "in/clip" + shown + ".wav";
        const QStringList options = {"--no-hardware", "--ffmpeg", ffmpeg(), path("in")};

        const ProgramResult scan = cli({"scan", "--mode", "audioToAudio", path("in")});
        QCOMPARE(scan.exitCode, 0);
        QVERIFY(printable(scan.standardOutput));
        QVERIFY(scan.standardOutput.contains(("\n  " + shownRelative + "\n").toUtf8()));

        const ProgramResult text = cli(QStringList{"convert"} + options);
        QCOMPARE(text.exitCode, 1);
        QVERIFY(printable(text.standardOutput));
        QVERIFY(text.standardOutput.contains(
            ("\nfailed  " + shownRelative + ": " + FailureReason::conversionFailed + "\n")
                .toUtf8()));

        const ProgramResult json = cli(QStringList{"convert", "--json"} + options);
        QCOMPARE(json.exitCode, 1);
        const QList<QJsonObject> failed = eventsOf(json.standardOutput, "failed");
        QCOMPARE(failed.size(), 1);
        QCOMPARE(failed[0].value("input").toString(), source);

        // The events of that run, and one whose reason quotes the name.
        const QString events = path(QStringLiteral("events.jsonl"));
        writeFile(events, json.standardOutput +
                              QJsonDocument(QJsonObject{{"event", "failed"},
                                                        {"input", "/elsewhere/clip.wav"},
                                                        {"reason", "cannot open " + hostile}})
                                  .toJson(QJsonDocument::Compact) +
                              '\n');
        const ProgramResult summary = cli({"summary", events});
        QCOMPARE(summary.exitCode, 1);
        QVERIFY(printable(summary.standardOutput));
        QVERIFY(summary.standardOutput.contains(
            ("\n  " + shownSource + ": " + FailureReason::conversionFailed + "\n").toUtf8()));
        QVERIFY(summary.standardOutput.contains(
            ("\n  /elsewhere/clip.wav: cannot open " + shown + "\n").toUtf8()));

        const ProgramResult summaryJson = cli({"summary", "--json", events});
        QMap<QString, QString> reasons;
        for (const QJsonValue failure : QJsonDocument::fromJson(summaryJson.standardOutput)
                                            .object()
                                            .value("failures")
                                            .toArray())
            reasons.insert(failure["input"].toString(), failure["reason"].toString());
        QCOMPARE(reasons, (QMap<QString, QString>{{"/elsewhere/clip.wav", "cannot open " + hostile},
                                                  {source, FailureReason::conversionFailed}}));
    }

    // Text that is no Unicode: a file name that is no UTF-8 is left out by intake, never
    // printed as its bytes, and a lone surrogate in an event shows as U+FFFD in text while
    // JSON keeps it.
    void brokenTextNeverPrintedRaw()
    {
        const QByteArray folder = QFile::encodeName(path(QStringLiteral("in")));
        QVERIFY(QDir().mkpath(path(QStringLiteral("in"))));
        writeFile(path(QStringLiteral("in/tone.wav")), "not a recording\n");
        // Qt cannot name it to remove it.
        const QByteArray notUtf8 = folder + "/clip\xff\x9b"
                                            "2J.wav";
        const int file = ::open(notUtf8.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        QVERIFY(file >= 0);
        ::close(file);
        const auto remove = qScopeGuard([&notUtf8] { ::unlink(notUtf8.constData()); });
        const ProgramResult scan = cli({"scan", "--mode", "audioToAudio", path("in")});
        QCOMPARE(scan.exitCode, 0);
        QVERIFY(printable(scan.standardOutput));
        QVERIFY(scan.standardOutput.contains("accepted: 1\n  in/tone.wav\n"));
        QVERIFY(scan.standardOutput.contains("\nunsupported: 1\n"));

        const QString input = QStringLiteral("/in/clip") + QChar(0xD800) + QStringLiteral(".wav");
        const QString events = path(QStringLiteral("events.jsonl"));
        writeFile(
            events,
            QJsonDocument(QJsonObject{{"event", "failed"}, {"input", input}, {"reason", "gone"}})
                    .toJson(QJsonDocument::Compact) +
                '\n');
        const ProgramResult summary = cli({"summary", events});
        QVERIFY(printable(summary.standardOutput));
        QVERIFY(summary.standardOutput.contains(
            QStringLiteral("\n  /in/clip\uFFFD.wav: gone\n").toUtf8()));
        const ProgramResult summaryJson = cli({"summary", "--json", events});
        QCOMPARE(QJsonDocument::fromJson(summaryJson.standardOutput)
                     .object()
                     .value("failures")
                     .toArray()
                     .at(0)
                     .toObject()
                     .value("input")
                     .toString(),
                 input);
    }
};

// Crafted and damaged media through the commands that read a file: each ends within its
// budget with a result or a reason, the program's own memory stays small, and a picture is
// never larger than the box it is made for.
class CliHostileMediaTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

private Q_SLOTS:
    void endsWithinBoundsWhateverTheFile_data()
    {
        QTest::addColumn<QString>("file");
        const QDir fixtures(QStringLiteral(PELKO_MEDIA_FIXTURES));
        for (const char *name : {"extreme-aspect.mov", "extreme-aspect-6800.mov", "huge-frame.avi",
                                 "valid-3s.ts", "truncated-moov.mp4", "truncated-mdat.mp4"})
            QTest::newRow(name) << fixtures.filePath(QString::fromLatin1(name));
        QTest::newRow("3 GiB sparse transport stream") << QString();
    }
    void endsWithinBoundsWhateverTheFile()
    {
        QFETCH(QString, file);
        if (file.isEmpty()) {
            file = m_dir.filePath(QStringLiteral("sparse.ts"));
            QVERIFY(writeSparseTransportStream(file));
        }
        // For the largest of the program and the readers and children it waited for: a
        // file that once took 2 GB, 3 GB in the window, stays within a few hundred MB.
        constexpr qint64 memoryBound = 500LL * 1024 * 1024;
        const QString picture = m_dir.filePath(QStringLiteral("picture.png"));
        QFile::remove(picture);

        const FedRun probed = runFed({QStringLiteral("probe"), QStringLiteral("--json"), file}, {},
                                     0, m_dir.filePath(QStringLiteral("probe.err")));
        QCOMPARE(probed.status, 0);
        QVERIFY2(probed.peakBytes < memoryBound, qPrintable(QString::number(probed.peakBytes)));
        const FedRun pictured = runFed({QStringLiteral("thumbnail"), file, picture}, {}, 0,
                                       m_dir.filePath(QStringLiteral("thumbnail.err")));
        QVERIFY2(pictured.status == 0 || pictured.status == 1, pictured.standardError.constData());
        QVERIFY2(pictured.peakBytes < memoryBound, qPrintable(QString::number(pictured.peakBytes)));
        if (pictured.status == 0) {
            const QImage image(picture);
            QVERIFY(!image.isNull());
            QVERIFY2(image.width() <= 240 && image.height() <= 180,
                     qPrintable(QStringLiteral("%1x%2").arg(image.width()).arg(image.height())));
        }
    }

    // A valid stream whose only key frame is its first gets its picture, from the place
    // asked for: blue for its first second.
    void transportStreamGetsItsPicture()
    {
        const QString picture = m_dir.filePath(QStringLiteral("stream.png"));
        const FedRun pictured = runFed(
            {QStringLiteral("thumbnail"),
             QDir(QStringLiteral(PELKO_MEDIA_FIXTURES)).filePath(QStringLiteral("valid-3s.ts")),
             picture},
            {}, 0, m_dir.filePath(QStringLiteral("stream.err")));
        QCOMPARE(pictured.status, 0);
        const QImage image(picture);
        QCOMPARE(image.size(), QSize(160, 120));
        const QColor centre = image.pixelColor(80, 60);
        QVERIFY2(centre.blue() > 200 && centre.red() < 60, qPrintable(centre.name()));
    }
};

PELKO_REGISTER_TEST(CliInputBoundTest)
PELKO_REGISTER_TEST(CliOutsideTextTest)
PELKO_REGISTER_TEST(CliHostileMediaTest)
#include "tst_clioutsideinput.moc"
