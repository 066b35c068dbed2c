/*
 * Turns each version text into a list of numbers and compares the lists from the left, so 1.10 is
 * newer than 1.9.
 */
#include "updates/UpdateVersion.h"

#include <QList>

#include <algorithm>

namespace pelko::UpdateChecker {

namespace {

QList<qint64> versionComponents(const QString &version)
{
    QList<qint64> components;
    const QList<QStringView> pieces = QStringView(version).split(u'.', Qt::SkipEmptyParts);
    for (QStringView piece : pieces) {
        const auto end =
            std::find_if(piece.begin(), piece.end(), [](QChar c) { return !c.isDigit(); });
        const QStringView digits = piece.first(end - piece.begin());
        bool ok = false;
        const qint64 number = digits.toLongLong(&ok);
        // A piece without leading digits and a number too large for 64 bits both fail here, and
        // later pieces move up: 1.x.3 becomes 1, 3.
        if (ok)
            components.append(number);
    }
    return components;
}

} // namespace

bool isVersion(const QString &version, const QString &other)
{
    const QList<qint64> a = versionComponents(version);
    const QList<qint64> b = versionComponents(other);
    for (qsizetype i = 0; i < std::max(a.size(), b.size()); ++i) {
        // Hence 1.2 and 1.2.0 are equal.
        const qint64 left = a.value(i, 0);
        const qint64 right = b.value(i, 0);
        if (left != right)
            return left > right;
    }
    return false;
}

} // namespace pelko::UpdateChecker
