#include "updates/UpdateChecker.h"

#include "updates/UpdateSites.h"

#include <QList>
#include <QRegularExpression>

#include <algorithm>
#include <array>

namespace pelko::UpdateChecker {

namespace {

// The patterns of a page that anyone can write, so each is written to run in linear time:
// every repetition that could give characters back to the next one is possessive or
// atomic, and each form matches what its plain form (noted above it) matches.
//
// After the name comes a run of separators, which may end in the digits 2 and 0; the plain
// form gives back its last character when the version then starts with a dot, so a run
// ending in "2" before ".0" reads as version "2.0". The second branch does that in one step.
#define PELKO_NAME_AND_VERSION                                                                     \
    R"re((?:Pelko[ _%20-]*+Converter|pelkoconverter))re"                                           \
    R"re((?|[ _%20-]*+v?([0-9]+(?:\.[0-9]+)+)|(?>[ _%20-]*(?=[20]\.[0-9]))([20](?:\.[0-9]+)+)))re"

// Group 1: package name or link target; group 2: version; group 3: extension.
constexpr std::array packagePatternTexts{
    // (?:^|[\s\-\*>`'\"\[\(])((?:Pelko[ _%20-]*Converter|pelkoconverter)[ _%20-]*v?
    //   ([0-9]+(?:\.[0-9]+)+)\.(zip|dmg))
    R"re((?i)(?:^|[\s\-\*>`'\"\[\(])()re" PELKO_NAME_AND_VERSION R"re(\.(zip|dmg)))re",
    // href\s*=\s*["']([^"']*(?:Pelko[ _%20-]*Converter|pelkoconverter)[^"']*?
    //   -([0-9]+(?:\.[0-9]+)+)\.(zip|dmg))["']
    // The value runs to the next quote and its version follows its last "-"; the name must
    // end before that "-", and its first occurrence ends first.
    R"re(href\s*+=\s*+["']((?=(?>[^"']*?(?:Pelko[ _%20-]*+Converter|pelkoconverter))[^"']*-[^"'-]*+["'])[^"']*-([0-9]+(?:\.[0-9]+)+)\.(zip|dmg))["'])re",
};

// Group 1: version.
constexpr std::array versionPatternTexts{
    // (?:Pelko[ _%20-]*Converter|pelkoconverter)[ _%20-]*v?([0-9]+(?:\.[0-9]+)+)
    PELKO_NAME_AND_VERSION,
    R"re("pelkoconverter"\s*:\s*"([0-9]+(?:\.[0-9]+)+)")re",
    R"re("version"\s*:\s*"([0-9]+(?:\.[0-9]+)+)")re",
    // downloads/[^"'\s<>]*?(?:pelko)?[^"'\s<>]*?([0-9]+\.[0-9]+(?:\.[0-9]+)*)
    // The version is the first run of digits followed by a dot and a digit. When the word
    // after "downloads/" has none, neither has any later "downloads/" inside that word:
    // (*SKIP) starts the next attempt after it.
    R"re(downloads/(?:[^"'\s<>0-9]++|[0-9]++(?!\.[0-9]))*+(*SKIP)([0-9]+\.[0-9]+(?:\.[0-9]+)*))re",
};

#undef PELKO_NAME_AND_VERSION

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

const QList<QRegularExpression> &packagePatterns()
{
    static const QList<QRegularExpression> expressions = compiled(packagePatternTexts);
    return expressions;
}

const QList<QRegularExpression> &versionPatterns()
{
    static const QList<QRegularExpression> expressions = compiled(versionPatternTexts);
    return expressions;
}

QUrl defaultDownloadURL()
{
    return UpdateSites::defaults().downloadsFolder();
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
    for (const QRegularExpression &pattern : packagePatterns()) {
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
        for (const QRegularExpression &pattern : versionPatterns()) {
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
