/*
 * Works out which two sites an update check may use, what it reads there and which addresses it
 * may follow. Settings pass through isAcceptableSite() before they become a site, and allows()
 * applies the same test again, because both members are public and can be set directly.
 * candidates() turns the sites into an ordered list of documents to try.
 */
#include "updates/UpdateSites.h"

#include "platform/PreferenceStore.h"

#include <QHostAddress>

namespace pelko {

namespace {

// Taken as a folder whatever its spelling, so "https://host/base" holds "base/downloads/".
QUrl folder(const QUrl &site)
{
    QUrl url = site;
    if (!url.path().endsWith(u'/'))
        url.setPath(url.path() + u'/');
    return url;
}

int defaultPort(const QUrl &url)
{
    return url.scheme() == u"https" ? 443 : 80;
}

QUrl siteAddress(const PreferenceStore &preferences, const char *environment, const char *key,
                 const char *fallback)
{
    const auto usable = [](const QString &text) {
        const QUrl url(text.trimmed(), QUrl::StrictMode);
        return UpdateSites::isAcceptableSite(url) ? std::optional(url) : std::nullopt;
    };
    if (const auto fromEnvironment = usable(qEnvironmentVariable(environment)))
        return *fromEnvironment;
    // A stored entry that is not usable falls through to the default, as a missing one does.
    if (const auto stored = preferences.value(QString::fromLatin1(key))) {
        if (const auto fromStore = usable(stored->toString()))
            return *fromStore;
    }
    return QUrl(QString::fromLatin1(fallback));
}

} // namespace

UpdateSites UpdateSites::defaults()
{
    return {QUrl(QString::fromLatin1(defaultPrimary)), QUrl(QString::fromLatin1(defaultMirror))};
}

UpdateSites UpdateSites::fromSettings(const PreferenceStore &preferences)
{
    return {siteAddress(preferences, primaryEnvironment, primaryKey, defaultPrimary),
            siteAddress(preferences, mirrorEnvironment, mirrorKey, defaultMirror)};
}

bool UpdateSites::isAcceptableSite(const QUrl &site)
{
    if (!site.isValid() || site.isRelative() || site.host().isEmpty() || !site.userInfo().isEmpty())
        return false;
    if (site.scheme() == u"https")
        return true;
    if (site.scheme() != u"http")
        return false;
    // A name is not an IP literal, so the loopback test below would turn it down.
    if (site.host() == u"localhost")
        return true;
    // Nothing is looked up: a host that is not a literal address gives a null QHostAddress, which
    // is not loopback.
    return QHostAddress(site.host()).isLoopback();
}

bool UpdateSites::allows(const QUrl &address) const
{
    if (!address.isValid() || address.isRelative() || !address.userInfo().isEmpty())
        return false;
    const auto sameOrigin = [&](const QUrl &site) {
        return isAcceptableSite(site) && address.scheme() == site.scheme() &&
               address.host() == site.host() &&
               address.port(defaultPort(address)) == site.port(defaultPort(site));
    };
    return sameOrigin(primary) || sameOrigin(mirror);
}

QUrl UpdateSites::downloadsFolder() const
{
    return folder(primary).resolved(QUrl(QStringLiteral("downloads/")));
}

QList<UpdateSites::Candidate> UpdateSites::candidates() const
{
    const QUrl readme(QStringLiteral("downloads/README.md"));
    const QUrl listing(QStringLiteral("downloads/"));
    QList<Candidate> list;
    for (const QUrl &site : {primary, mirror}) {
        const QUrl address = folder(site).resolved(readme);
        // The README's folder: the address without its last path component.
        list.append({address, address.resolved(QUrl(QStringLiteral(".")))});
    }
    // A listing's links name the files inside it, so the folder itself is the base.
    for (const QUrl &site : {primary, mirror}) {
        const QUrl address = folder(site).resolved(listing);
        list.append({address, address});
    }
    return list;
}

} // namespace pelko
