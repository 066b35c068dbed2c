#include "updates/UpdateChecker.h"

#include "updates/UpdateSites.h"

#include <QList>
#include <QRegularExpression>

#include <algorithm>
#include <array>

namespace pelko::UpdateChecker {

namespace {

// Group 1: package name or link target; group 2: version; group 3: extension.
constexpr std::array packagePatterns{
    R"re((?i)(?:^|[\s\-\*>`'\"\[\(])((?:Pelko[ _%20-]*Converter|pelkoconverter)[ _%20-]*v?([0-9]+(?:\.[0-9]+)+)\.(zip|dmg)))re",
    R"re(href\s*=\s*["']([^"']*(?:Pelko[ _%20-]*Converter|pelkoconverter)[^"']*?-([0-9]+(?:\.[0-9]+)+)\.(zip|dmg))["'])re",
};

// Group 1: version.
constexpr std::array versionPatterns{
    R"re((?:Pelko[ _%20-]*Converter|pelkoconverter)[ _%20-]*v?([0-9]+(?:\.[0-9]+)+))re",
    R"re("pelkoconverter"\s*:\s*"([0-9]+(?:\.[0-9]+)+)")re",
    R"re("version"\s*:\s*"([0-9]+(?:\.[0-9]+)+)")re",
    R"re(downloads/[^"'\s<>]*?(?:pelko)?[^"'\s<>]*?([0-9]+\.[0-9]+(?:\.[0-9]+)*))re",
};

template <std::size_t N>
QList<QRegularExpression> compiled(const std::array<const char *, N> &patterns)
{
    QList<QRegularExpression> expressions;
    for (const char *pattern : patterns) {
        // Unicode properties make \s match what the pattern's authors meant by white space.
        QRegularExpression expression(QString::fromUtf8(pattern),
                                      QRegularExpression::CaseInsensitiveOption |
                                          QRegularExpression::UseUnicodePropertiesOption);
        // A pattern that does not compile is skipped rather than reported.
        if (expression.isValid())
            expressions.append(std::move(expression));
    }
    return expressions;
}

const QList<QRegularExpression> &compiledPackagePatterns()
{
    static const QList<QRegularExpression> expressions = compiled(packagePatterns);
    return expressions;
}

const QList<QRegularExpression> &compiledVersionPatterns()
{
    static const QList<QRegularExpression> expressions = compiled(versionPatterns);
    return expressions;
}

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
        if (ok)
            components.append(number);
    }
    return components;
}

// The base as a folder: its absolute text with a trailing slash.
QUrl folderBase(const QUrl &baseURL)
{
    QString text = baseURL.toString(QUrl::FullyEncoded);
    if (!text.endsWith(u'/'))
        text += u'/';
    return QUrl(text, QUrl::StrictMode);
}

struct Candidate {
    QString version;
    bool isZip = false;
    std::optional<QUrl> address;
};

} // namespace

QUrl defaultDownloadURL()
{
    return UpdateSites::defaults().downloadsFolder();
}

bool isVersion(const QString &version, const QString &other)
{
    const QList<qint64> a = versionComponents(version);
    const QList<qint64> b = versionComponents(other);
    for (qsizetype i = 0; i < std::max(a.size(), b.size()); ++i) {
        const qint64 left = a.value(i, 0);
        const qint64 right = b.value(i, 0);
        if (left != right)
            return left > right;
    }
    return false;
}

std::optional<QUrl> addressOfName(const QString &name, const QUrl &baseURL)
{
    const QString lower = name.toLower();
    if (lower.startsWith(u"http://") || lower.startsWith(u"https://")) {
        const QUrl absolute(name, QUrl::StrictMode);
        if (!absolute.isValid() || absolute.isRelative())
            return std::nullopt;
        return absolute;
    }
    // The characters a URL path allows stand as they are; every other one, the percent
    // sign included, is encoded, so a name that already holds %20 is encoded again.
    const QByteArray encoded = name.toUtf8().toPercentEncoding("!$&'()*+,/:=@");
    const QUrl relative(QString::fromLatin1(encoded), QUrl::StrictMode);
    const QUrl base = folderBase(baseURL);
    if (!relative.isValid() || !base.isValid())
        return std::nullopt;
    const QUrl resolved = base.resolved(relative);
    if (!resolved.isValid() || resolved.isRelative())
        return std::nullopt;
    return resolved;
}

std::optional<UpdateInfo> extractNewerVersion(const QString &text, const QString &currentVersion,
                                              const QUrl &baseURL)
{
    std::optional<Candidate> best;
    for (const QRegularExpression &pattern : compiledPackagePatterns()) {
        QRegularExpressionMatchIterator matches = pattern.globalMatch(text);
        while (matches.hasNext()) {
            const QRegularExpressionMatch match = matches.next();
            const QString name = match.captured(1).trimmed();
            const QString version = match.captured(2).trimmed();
            const bool isZip = match.captured(3).toLower().trimmed() == u"zip";
            if (!isVersion(version, currentVersion))
                continue;
            if (best && !isVersion(version, best->version)) {
                // Among equal versions a zip package wins; otherwise the first one met.
                if (isVersion(best->version, version) || !isZip || best->isZip)
                    continue;
            }
            best = Candidate{version, isZip, addressOfName(name, baseURL)};
        }
    }

    QString bestVersion;
    if (best) {
        bestVersion = best->version;
    } else {
        for (const QRegularExpression &pattern : compiledVersionPatterns()) {
            QRegularExpressionMatchIterator matches = pattern.globalMatch(text);
            while (matches.hasNext()) {
                const QString version = matches.next().captured(1).trimmed();
                if (isVersion(version, currentVersion) &&
                    (bestVersion.isEmpty() || isVersion(version, bestVersion)))
                    bestVersion = version;
            }
        }
        if (bestVersion.isEmpty())
            return std::nullopt;
    }

    std::optional<QUrl> address = best ? best->address : std::nullopt;
    if (!address)
        address = addressOfName(QStringLiteral("PelkoConverter-%1.zip").arg(bestVersion), baseURL);
    return UpdateInfo{bestVersion, address.value_or(defaultDownloadURL())};
}

} // namespace pelko::UpdateChecker
