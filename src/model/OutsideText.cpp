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

} // namespace

QString shownOutsideText(const QString &text)
{
    QString shown;
    shown.reserve(text.size());
    bool rightToLeft = false;
    for (const uint c : text.toUcs4()) {
        if (isDirectionControl(c))
            continue;
        const QChar::Category category = QChar::category(c);
        if (category == QChar::Other_Control || category == QChar::Separator_Line ||
            category == QChar::Separator_Paragraph) {
            shown += u' ';
            continue;
        }
        const QChar::Direction direction = QChar::direction(c);
        rightToLeft |= direction == QChar::DirR || direction == QChar::DirAL;
        shown += QString::fromUcs4(reinterpret_cast<const char32_t *>(&c), 1);
    }
    if (rightToLeft)
        return QChar(firstStrongIsolate) + shown + QChar(popDirectionalIsolate);
    return shown;
}

} // namespace pelko
