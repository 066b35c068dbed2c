/*
 * Checks the reading of a downloads page: comparing version numbers, turning a found name into an
 * address, and picking the newest offer out of free text. The extraction rows build on the first
 * two, since the numerically highest version wins and its name is encoded as an address. Two
 * further tests examine the regular expressions, one by comparing their matches with simpler forms
 * on random pages, the other by timing them on a page built to provoke backtracking. The text
 * shown during a download is checked last.
 */
#include "TestRegistry.h"
#include "updates/UpdateChecker.h"
#include "updates/UpdateState.h"

#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTest>

using namespace pelko;

namespace {

// The straightforward forms of the patterns, as the rules state them. They backtrack
// without bound on some pages; the program's own forms must match exactly what they match.
const QStringList plainPackagePatterns{
    QStringLiteral(
        R"re((?i)(?:^|[\s\-\*>`'\"\[\(])((?:Pelko[ _%20-]*Converter|pelkoconverter)[ _%20-]*v?([0-9]+(?:\.[0-9]+)+)\.(zip|dmg)))re"),
    QStringLiteral(
        R"re(href\s*=\s*["']([^"']*(?:Pelko[ _%20-]*Converter|pelkoconverter)[^"']*?-([0-9]+(?:\.[0-9]+)+)\.(zip|dmg))["'])re"),
};
// The order must follow UpdateChecker::versionPatterns(), because the comparison pairs the lists
// by position. Group 1 is the version here, whereas the package patterns keep the name or address
// in group 1, the version in group 2 and the extension in group 3. The third pattern accepts a
// "version" entry with no product name near it.
const QStringList plainVersionPatterns{
    QStringLiteral(
        R"re((?:Pelko[ _%20-]*Converter|pelkoconverter)[ _%20-]*v?([0-9]+(?:\.[0-9]+)+))re"),
    QStringLiteral(R"re("pelkoconverter"\s*:\s*"([0-9]+(?:\.[0-9]+)+)")re"),
    QStringLiteral(R"re("version"\s*:\s*"([0-9]+(?:\.[0-9]+)+)")re"),
    QStringLiteral(
        R"re(downloads/[^"'\s<>]*?(?:pelko)?[^"'\s<>]*?([0-9]+\.[0-9]+(?:\.[0-9]+)*))re"),
};

// Every match in order, with where it starts and all its groups.
QStringList matchesOf(const QRegularExpression &pattern, const QString &text)
{
    // The start offset tells apart equal texts found at different places, and the first captured
    // text is the whole match. For a package name ending in -1.6.0.zip at the start of the page,
    // the entry reads 0|name|name|1.6.0|zip.
    QStringList found;
    QRegularExpressionMatchIterator matches = pattern.globalMatch(text);
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        found.append(QString::number(match.capturedStart()) + u'|' +
                     match.capturedTexts().join(u'|'));
    }
    return found;
}

// Pages made of the pieces the patterns care about, in every order.
QString randomPage(QRandomGenerator &random)
{
    // Static, so that the list is built once for the 20000 calls. Whole names, halves of names and
    // single characters are mixed so that matches and near misses both turn up. The pieces 2, 0
    // and % also belong to the separator class of the patterns, where two forms could most easily
    // differ.
    static const QStringList pieces{"Pelko",
                                    "Converter",
                                    "pelkoconverter",
                                    "PelkoConverter",
                                    " ",
                                    "_",
                                    "%",
                                    "2",
                                    "0",
                                    "20",
                                    "-",
                                    ".",
                                    "1",
                                    "9",
                                    "v",
                                    "zip",
                                    "dmg",
                                    ".zip",
                                    ".DMG",
                                    "\"",
                                    "'",
                                    "href",
                                    "=",
                                    "href=\"",
                                    "href='",
                                    "downloads/",
                                    "/",
                                    "a",
                                    "<",
                                    ">",
                                    "\n",
                                    "pelko",
                                    "(",
                                    "[",
                                    "*",
                                    "`",
                                    "2.0",
                                    "1.2.3",
                                    "-2.0.zip",
                                    "Pelko Converter",
                                    "\"version\"",
                                    ":",
                                    "\"pelkoconverter\""};
    QString page;
    const int count = random.bounded(30);
    for (int i = 0; i < count; ++i)
        page += pieces[random.bounded(pieces.size())];
    return page;
}

} // namespace

class UpdateCheckerTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Versions are cut at dots and compared piece by piece as numbers, and the side that runs out
    // counts as zeros. A piece counts by its leading digits; one that has none, or does not fit
    // the number type, is left out instead of being taken as zero.
    void isVersion_data()
    {
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("other");
        QTest::addColumn<bool>("newer");

        QTest::newRow("shorter but higher") << "1.6"
                                            << "1.5.1" << true;
        QTest::newRow("equal") << "1.5.1"
                               << "1.5.1" << false;
        QTest::newRow("trailing zero is equal") << "1.5.1"
                                                << "1.5.1.0" << false;
        QTest::newRow("trailing zero other way") << "1.5.1.0"
                                                 << "1.5.1" << false;
        QTest::newRow("numeric, not textual") << "1.10"
                                              << "1.9" << true;
        QTest::newRow("older") << "1.4.9"
                               << "1.5" << false;
        QTest::newRow("beta counts as its digits") << "2.0-beta"
                                                   << "2.0" << false;
        QTest::newRow("beta above older") << "2.0-beta"
                                          << "1.9.9" << true;
        QTest::newRow("above beta") << "2.0.1"
                                    << "2.0-beta" << true;
        QTest::newRow("v-prefix piece dropped") << "v2.0"
                                                << "0.1" << false;
        QTest::newRow("v-prefix against nothing") << "v2.0"
                                                  << "" << false;
        // Dropping the gap leaves 1.6, which beats 1.5; read as zero it would give 1.0.6 and lose.
        QTest::newRow("empty pieces dropped") << "1..6"
                                              << "1.5" << true;
        // This many nines do not fit in a signed 64-bit integer. Without that piece, 1 is compared
        // with 0.2 and wins; with a zero in its place, 0.1 would lose.
        QTest::newRow("overflowing piece dropped") << "99999999999999999999.1"
                                                   << "0.2" << true;
        QTest::newRow("trailing letters ignored") << "1.5a"
                                                  << "1.5" << false;
        QTest::newRow("both empty") << ""
                                    << "" << false;
    }
    void isVersion()
    {
        QFETCH(QString, version);
        QFETCH(QString, other);
        QFETCH(bool, newer);
        QCOMPARE(UpdateChecker::isVersion(version, other), newer);
    }

    // The name is taken literally and resolved against the folder: a question mark or hash is
    // encoded, while slashes and parent steps keep their meaning. A name that is already an
    // absolute address does not use the folder.
    void addressOfName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QUrl>("base");
        // Empty: no address.
        QTest::addColumn<QString>("expected");

        const QUrl folder(QStringLiteral("https://pelko.example/downloads/"));
        QTest::newRow("plain name") << "PelkoConverter-1.6.0.zip" << folder
                                    << "https://pelko.example/downloads/PelkoConverter-1.6.0.zip";
        QTest::newRow("space encoded")
            << "Pelko Converter 1.6.0.zip" << folder
            << "https://pelko.example/downloads/Pelko%20Converter%201.6.0.zip";
        // A percent sign in the name is a character like the others, so %20 turns into %2520;
        // decoding it first would ask for a different file.
        QTest::newRow("%20 encoded again")
            << "Pelko%20Converter%201.6.0.zip" << folder
            << "https://pelko.example/downloads/Pelko%2520Converter%25201.6.0.zip";
        QTest::newRow("query and fragment characters encoded")
            << "a?b#c.zip" << folder << "https://pelko.example/downloads/a%3Fb%23c.zip";
        QTest::newRow("non-ASCII as UTF-8") << QStringLiteral("Pelko\u00e9.zip") << folder
                                            << "https://pelko.example/downloads/Pelko%C3%A9.zip";
        QTest::newRow("root-relative")
            << "/files/x.dmg" << folder << "https://pelko.example/files/x.dmg";
        QTest::newRow("parent folder") << "../x.dmg" << folder << "https://pelko.example/x.dmg";
        // Ordinary resolution replaces the last path segment, which would drop downloads from the
        // result. The base therefore has to be treated as if it ended in a slash.
        QTest::newRow("base without slash taken as folder")
            << "x.zip" << QUrl(QStringLiteral("https://pelko.example/downloads"))
            << "https://pelko.example/downloads/x.zip";
        QTest::newRow("absolute address kept")
            << "https://cdn.example.com/PelkoConverter-2.0.zip" << folder
            << "https://cdn.example.com/PelkoConverter-2.0.zip";
        QTest::newRow("absolute, scheme in capitals")
            << "HTTP://cdn.example.com/a.zip" << folder << "http://cdn.example.com/a.zip";
        QTest::newRow("absolute address that does not parse")
            << "https://cdn.example.com/Pelko Converter.zip" << folder << "";
        QTest::newRow("relative base resolves nothing")
            << "x.zip" << QUrl(QStringLiteral("downloads/")) << "";
    }
    void addressOfName()
    {
        QFETCH(QString, name);
        QFETCH(QUrl, base);
        QFETCH(QString, expected);
        const std::optional<QUrl> address = UpdateChecker::addressOfName(name, base);
        QCOMPARE(address ? address->toString(QUrl::FullyEncoded) : QString(), expected);
    }

    // Extraction works in two passes. Package names come first, from both package patterns: the
    // highest version above the current one wins, at equal versions zip goes before dmg, and after
    // that the earlier match. Only when no package is newer do the bare version patterns count,
    // and the address is then put together as a zip name in the folder of the base.
    void extractNewerVersion_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("currentVersion");
        // Empty: no update.
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("address");

        const QString folder = QStringLiteral("https://pelko.example/downloads/");
        QTest::newRow("equal versions prefer zip")
            << "- PelkoConverter-1.6.0.dmg\n- PelkoConverter-1.6.0.zip\n"
            << "1.5.1"
            << "1.6.0" << folder + "PelkoConverter-1.6.0.zip";
        QTest::newRow("zip first, then dmg of the same version")
            << "PelkoConverter-1.6.0.zip PelkoConverter-1.6.0.dmg"
            << "1.5.1"
            << "1.6.0" << folder + "PelkoConverter-1.6.0.zip";
        QTest::newRow("higher dmg beats lower zip")
            << "* PelkoConverter-1.7.0.dmg\n* PelkoConverter-1.6.0.zip"
            << "1.5.1"
            << "1.7.0" << folder + "PelkoConverter-1.7.0.dmg";
        QTest::newRow("first of two equal dmgs")
            << "(PelkoConverter-1.6.0.dmg) [Pelko_Converter-1.6.0.dmg]"
            << "1.5.1"
            << "1.6.0" << folder + "PelkoConverter-1.6.0.dmg";
        QTest::newRow("name with spaces") << "Download: `Pelko Converter 1.6.0.zip`"
                                          << "1.5.1"
                                          << "1.6.0" << folder + "Pelko%20Converter%201.6.0.zip";
        QTest::newRow("name with %20") << "'Pelko%20Converter%201.6.0.zip'"
                                       << "1.5.1"
                                       << "1.6.0" << folder + "Pelko%2520Converter%25201.6.0.zip";
        QTest::newRow("v before the version") << "PelkoConverter v2.0.zip"
                                              << "1.5.1"
                                              << "2.0" << folder + "PelkoConverter%20v2.0.zip";
        // The greedy separators first take -20, but the version needs a digit before its dot, so
        // one character is given back: the separators keep -2 and the version is 0.1. The current
        // version is 0.0.1 so that this still counts as newer. The address keeps the name whole.
        QTest::newRow("separator class holds the digits 2 and 0")
            << "PelkoConverter-20.1.zip"
            << "0.0.1"
            << "0.1" << folder + "PelkoConverter-20.1.zip";
        // The leading x blocks the package pattern, while the bare pattern accepts the name
        // anywhere. It finds 1.6.0 and the address is built from that version, which is why a zip
        // is expected although the page offers a dmg.
        QTest::newRow("package needs a separator before it")
            << "xPelkoConverter-1.6.0.dmg"
            << "1.5.1"
            << "1.6.0" << folder + "PelkoConverter-1.6.0.zip";
        QTest::newRow("href, root-relative")
            << R"(<a href="/files/pelko-converter-2.1.0.dmg">get it</a>)"
            << "1.5.1"
            << "2.1.0"
            << "https://pelko.example/files/pelko-converter-2.1.0.dmg";
        QTest::newRow("href, absolute")
            << "<a href='https://cdn.example.com/rel/PelkoConverter-2.0.1.zip'>zip</a>"
            << "1.5.1"
            << "2.0.1"
            << "https://cdn.example.com/rel/PelkoConverter-2.0.1.zip";
        // The candidates of both patterns are ranked together; stopping after the first pattern
        // that finds something newer would return the dmg.
        QTest::newRow("zip of the second pattern beats dmg of the first")
            << R"(- PelkoConverter-1.6.0.dmg <a href="/dl/pelkoconverter-1.6.0.zip">z</a>)"
            << "1.5.1"
            << "1.6.0"
            << "https://pelko.example/dl/pelkoconverter-1.6.0.zip";
        QTest::newRow("both package patterns always run")
            << R"(- PelkoConverter-1.6.0.zip <a href="/dl/pelkoconverter-1.7.0.dmg">d</a>)"
            << "1.5.1"
            << "1.7.0"
            << "https://pelko.example/dl/pelkoconverter-1.7.0.dmg";
        QTest::newRow("package pass wins over a higher bare version")
            << "PelkoConverter-1.6.0.zip\n{\"version\": \"1.9.0\"}"
            << "1.5.1"
            << "1.6.0" << folder + "PelkoConverter-1.6.0.zip";
        QTest::newRow("older package, newer bare version")
            << "PelkoConverter-1.4.0.zip\n{\"version\": \"1.9.0\"}"
            << "1.5.1"
            << "1.9.0" << folder + "PelkoConverter-1.9.0.zip";
        QTest::newRow("JSON version entry") << R"({"name": "x", "version" : "1.8.0"})"
                                            << "1.5.1"
                                            << "1.8.0" << folder + "PelkoConverter-1.8.0.zip";
        QTest::newRow("JSON product entry") << R"({"pelkoconverter": "1.9.0"})"
                                            << "1.5.1"
                                            << "1.9.0" << folder + "PelkoConverter-1.9.0.zip";
        QTest::newRow("highest bare version, numerically")
            << R"("version": "1.10.0", "version": "1.9.0")"
            << "1.5.1"
            << "1.10.0" << folder + "PelkoConverter-1.10.0.zip";
        QTest::newRow("beta as a bare version") << "Pelko Converter 2.0-beta is out"
                                                << "1.5.1"
                                                << "2.0" << folder + "PelkoConverter-2.0.zip";
        QTest::newRow("downloads path") << "see downloads/build-2.3.4/notes"
                                        << "1.5.1"
                                        << "2.3.4" << folder + "PelkoConverter-2.3.4.zip";
        QTest::newRow("nothing newer")
            << "PelkoConverter-1.5.1.zip PelkoConverter-1.4.0.dmg \"version\": \"1.5.1\""
            << "1.5.1"
            << ""
            << "";
        QTest::newRow("no versions at all") << "# Downloads\nNothing here yet."
                                            << "1.5.1"
                                            << ""
                                            << "";
        // Matching ignores case, but the address repeats the name as written, since paths on a
        // server can be case-sensitive.
        QTest::newRow("case-insensitive") << "PELKOCONVERTER-1.6.0.ZIP"
                                          << "1.5.1"
                                          << "1.6.0" << folder + "PELKOCONVERTER-1.6.0.ZIP";
    }
    void extractNewerVersion()
    {
        QFETCH(QString, text);
        QFETCH(QString, currentVersion);
        QFETCH(QString, version);
        QFETCH(QString, address);

        const std::optional<UpdateInfo> info = UpdateChecker::extractNewerVersion(
            text, currentVersion, QUrl(QStringLiteral("https://pelko.example/downloads/")));
        QCOMPARE(info.has_value(), !version.isEmpty());
        if (info) {
            QCOMPARE(info->version, version);
            QCOMPARE(info->downloadURL.toString(QUrl::FullyEncoded), address);
        }
    }

    void linearPatternsMatchThePlainOnes()
    {
        QList<std::pair<QRegularExpression, QRegularExpression>> pairs;
        const auto plain = [](const QString &pattern) {
            return QRegularExpression(pattern, QRegularExpression::CaseInsensitiveOption |
                                                   QRegularExpression::UseUnicodePropertiesOption);
        };
        // The sizes are compared before the loops, because these index both lists by position and
        // would read past the end of a shorter program list.
        QCOMPARE(UpdateChecker::packagePatterns().size(), plainPackagePatterns.size());
        QCOMPARE(UpdateChecker::versionPatterns().size(), plainVersionPatterns.size());
        for (qsizetype i = 0; i < plainPackagePatterns.size(); ++i)
            pairs.append({UpdateChecker::packagePatterns()[i], plain(plainPackagePatterns[i])});
        for (qsizetype i = 0; i < plainVersionPatterns.size(); ++i)
            pairs.append({UpdateChecker::versionPatterns()[i], plain(plainVersionPatterns[i])});

        // Seeded, so a failure shows again.
        QRandomGenerator random(23);
        for (int round = 0; round < 20000; ++round) {
            const QString page = randomPage(random);
            for (const auto &[linear, reference] : std::as_const(pairs)) {
                // An invalid expression simply finds nothing, so two broken ones would agree
                // without this check.
                QVERIFY(linear.isValid() && reference.isValid());
                QCOMPARE(matchesOf(linear, page), matchesOf(reference, page));
            }
        }
        // Where the separators end in the digits of the version.
        QCOMPARE(UpdateChecker::extractNewerVersion(QStringLiteral("PelkoConverter_20.1.zip"),
                                                    QStringLiteral("0.0.1"), QUrl())
                     ->version,
                 QStringLiteral("0.1"));
    }

    // A hostile page of the size the check reads is parsed in well under a second; the
    // plain patterns take minutes on it.
    void hostilePageTakesLinearTime()
    {
        // Four parts of about this length make up the page, some 800,000 characters in total. In
        // the first, the digit 2 fits both the separators and the version, so a plain pattern can
        // split the run at every position before .x makes it fail.
        const int size = 200'000;
        QString page = QStringLiteral("PelkoConverter") + QString(size, u'2') +
                       QStringLiteral(".x 1.2.zip dmg\nhref=\"");
        // The text is 21 characters long, so 9523 copies fill 199,983. Each looks like the start
        // of a package inside one quoted href value, but 1.zip lacks the second number of a
        // version, so a plain pattern scans ahead from each copy in vain.
        for (int i = 0; i < size / 21; ++i)
            page += QStringLiteral("PelkoConverter-1.zipx");
        // The run of a can be divided at any point between the two lazy parts around the optional
        // name, and the space keeps 1.2 out of reach.
        page += QStringLiteral("\" 1.2\ndownloads/") + QString(size, u'a') +
                QStringLiteral(" 1.2 pelko\n");
        // Here the repeated text is itself the start of a match: 20000 possible starts, with no
        // version before the space that ends the run.
        for (int i = 0; i < size / 10; ++i)
            page += QStringLiteral("downloads/");
        page += QStringLiteral(" 1.2\n");

        QElapsedTimer clock;
        clock.start();
        const std::optional<UpdateInfo> info = UpdateChecker::extractNewerVersion(
            page, QStringLiteral("1.5.1"), QUrl(QStringLiteral("https://pelko.example/")));
        QVERIFY2(clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));
        QVERIFY(!info);
    }

    // addressOfName() gives nothing without a usable base, yet the update is still reported. Its
    // address is then the general downloads page instead of a package, so callers must not assume
    // that it ends in zip or dmg.
    void unresolvableBaseFallsBackToDefaultAddress()
    {
        const std::optional<UpdateInfo> info = UpdateChecker::extractNewerVersion(
            QStringLiteral("PelkoConverter-1.6.0.zip"), QStringLiteral("1.5.1"), QUrl());
        QVERIFY(info);
        QCOMPARE(info->downloadURL, QUrl(QStringLiteral("https://pelko.app/downloads/")));
    }

    // The fraction is turned into a percentage and cut, so 0.999 becomes 99.9 and shows as 99%;
    // rounding would announce 100% before the download is complete.
    void downloadProgressLine_data()
    {
        QTest::addColumn<double>("progress");
        QTest::addColumn<QString>("line");
        QTest::newRow("start") << 0.0 << "1 MB of 40 MB (0%)";
        QTest::newRow("truncated, not rounded") << 0.999 << "1 MB of 40 MB (99%)";
        QTest::newRow("complete") << 1.0 << "1 MB of 40 MB (100%)";
    }
    void downloadProgressLine()
    {
        QFETCH(double, progress);
        QFETCH(QString, line);
        // The pelko:: prefix is needed, because inside the class the plain name finds this slot,
        // which takes no arguments. The call names the total before the received amount, the
        // reverse of the printed order.
        QCOMPARE(pelko::downloadProgressLine(UpdateState::downloading(
                     progress, QStringLiteral("40 MB"), QStringLiteral("1 MB"))),
                 line);
    }
};

PELKO_REGISTER_TEST(UpdateCheckerTest)
#include "tst_updatechecker.moc"
