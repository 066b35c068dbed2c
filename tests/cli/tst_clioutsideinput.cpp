#include "CliFaultFixture.h"
#include "MediaGenerator.h"
#include "TestRegistry.h"
#include "engine/FailureReason.h"

#include <QJsonArray>
#include <QScopeGuard>

#include <fcntl.h>
#include <unistd.h>

using namespace pelko;
using namespace pelko::test;

namespace {

const QString cliProgram = QStringLiteral(PELKO_CLI_EXECUTABLE);

ProgramResult cli(const QStringList &arguments)
{
    return runProgram(cliProgram, arguments);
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

PELKO_REGISTER_TEST(CliOutsideTextTest)
#include "tst_clioutsideinput.moc"
