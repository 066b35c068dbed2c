/*
 * Checks that the symbol names gathered from the QML views and from the controller's mode lists
 * all resolve to a glyph, and that the embedded icon font can draw the table's glyphs. The views
 * are read as text from the Qt resources, so no window or QML engine is needed to collect the
 * names. The last test covers a name the table lacks, which gives an empty glyph and a warning.
 */
#include "AppController.h"
#include "SymbolGlyphs.h"
#include "TestRegistry.h"

#include <QDirIterator>
#include <QFile>
#include <QRawFont>
#include <QRegularExpression>
#include <QTest>

using namespace pelko;

class SymbolsTest : public QObject {
    Q_OBJECT

    // Every symbol name a view of the module writes out: the string literals on its
    // `symbol:` lines.
    static QStringList symbolsInViews()
    {
        // Captures the rest of the line, so a line such as `symbol: on ? "a" : "b"` yields both
        // names. A literal on a following line is not collected.
        static const QRegularExpression symbolLine(QStringLiteral("\\bsymbol:([^\\n]*)"));
        static const QRegularExpression literal(QStringLiteral("\"([^\"]*)\""));
        QStringList names;
        QDirIterator files(QStringLiteral(":/Pelko"), {QStringLiteral("*.qml")});
        while (files.hasNext()) {
            QFile file(files.next());
            if (!file.open(QIODevice::ReadOnly))
                qFatal("cannot read %s", qPrintable(file.fileName()));
            const QString text = QString::fromUtf8(file.readAll());
            for (const QRegularExpressionMatch &line : symbolLine.globalMatch(text)) {
                for (const QRegularExpressionMatch &name : literal.globalMatch(line.captured(1)))
                    names.append(name.captured(1));
            }
        }
        return names;
    }

private Q_SLOTS:
    void everyNameUsedIsInTheTable()
    {
        QStringList used = symbolsInViews();
        // Names known to be in the views prove the scan worked; an empty result would let the loop
        // below pass without checking the views.
        QVERIFY2(used.contains("terminal.fill") && used.contains("heart.fill") &&
                     used.contains("play.fill") && used.contains("lock.shield.fill"),
                 qPrintable(used.join(u' ')));
        for (const QVariant &mode : AppController::modes())
            used.append(mode.toMap().value(QStringLiteral("symbol")).toString());
        for (const QVariant &mode : AppController::appearanceModes())
            used.append(mode.toMap().value(QStringLiteral("symbol")).toString());
        for (const QString &name : std::as_const(used)) {
            QVERIFY2(Symbols::contains(name), qPrintable(name));
            QVERIFY(!Symbols::glyph(name).isEmpty());
        }
    }

    void everyGlyphIsInTheEmbeddedFont()
    {
        QFile file(QStringLiteral(":/fonts/MaterialIcons-Regular.ttf"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QRawFont font(file.readAll(), 24);
        QVERIFY(font.isValid());
        QCOMPARE(font.familyName(), Symbols::fontFamily());
        for (const Symbols::Entry &entry : Symbols::table())
            QVERIFY2(font.supportsCharacter(entry.codepoint), entry.materialName);
    }

    void unknownNameDrawsNothing()
    {
        // Must precede the call: Qt Test swallows the expected warning, and fails the test if it
        // never comes.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("no icon")));
        QVERIFY(Symbols::glyph(QStringLiteral("no.such.symbol")).isEmpty());
    }
};

PELKO_REGISTER_TEST(SymbolsTest)
#include "tst_symbols.moc"
