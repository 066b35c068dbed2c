/*
 * Rewrites foreign text character by character for the two places it is shown, the views and the
 * command line. Both functions go through toUcs4(), so a character beyond U+FFFF is judged whole
 * instead of as two surrogates. They share the tests for direction controls and control
 * characters, and differ in what they put in place of the latter.
 */
#include "OutsideText.h"

#include <QList>

namespace pelko {

namespace {

constexpr char16_t firstStrongIsolate = 0x2068;
constexpr char16_t popDirectionalIsolate = 0x2069;

bool isDirectionControl(uint c)
{
    return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) || c == 0x200E ||
           c == 0x200F || c == 0x061C;
}

// What a terminal or a view may take for a command or a line end rather than a letter.
bool isControl(uint c)
{
    const QChar::Category category = QChar::category(c);
    return category == QChar::Other_Control || category == QChar::Separator_Line ||
           category == QChar::Separator_Paragraph;
}

void append(QString &text, uint c)
{
    text += QString::fromUcs4(reinterpret_cast<const char32_t *>(&c), 1);
}

} // namespace

QString shownOutsideText(const QString &text)
{
    QString shown;
    shown.reserve(text.size());
    bool rightToLeft = false;
    // toUcs4() turns an unpaired surrogate into U+FFFD.
    for (const uint c : text.toUcs4()) {
        if (isDirectionControl(c))
            continue;
        // Each control character gives its own space, so CR LF becomes two.
        if (isControl(c)) {
            shown += u' ';
            continue;
        }
        const QChar::Direction direction = QChar::direction(c);
        rightToLeft |= direction == QChar::DirR || direction == QChar::DirAL;
        append(shown, c);
    }
    // The text's own isolates were dropped in the loop, so it cannot close this pair early.
    if (rightToLeft)
        return QChar(firstStrongIsolate) + shown + QChar(popDirectionalIsolate);
    return shown;
}

QString printedOutsideText(const QString &text)
{
    QString printed;
    printed.reserve(text.size());
    for (const uint c : text.toUcs4()) {
        if (isDirectionControl(c))
            continue;
        if (isControl(c))
            printed += c <= 0xFF ? QStringLiteral("\\x%1").arg(c, 2, 16, QLatin1Char('0'))
                                 : QStringLiteral("\\u%1").arg(c, 4, 16, QLatin1Char('0'));
        else if (c == u'\\')
            printed += QStringLiteral("\\\\");
        else
            append(printed, c);
    }
    return printed;
}

} // namespace pelko
