#pragma once

#include <QList>
#include <QUrl>

namespace pelko {

class PreferenceStore;

// The update site and its mirror, each a folder address that holds `downloads/`.
struct UpdateSites {
    static constexpr const char *primaryKey = "pelko.updateSiteAddress";
    static constexpr const char *mirrorKey = "pelko.updateMirrorAddress";
    static constexpr const char *primaryEnvironment = "PELKO_UPDATE_SITE";
    static constexpr const char *mirrorEnvironment = "PELKO_UPDATE_MIRROR";
    static constexpr const char *defaultPrimary = "https://pelko.app/";
    static constexpr const char *defaultMirror = "https://mirror.pelko.app/";

    // One document the check reads, and the folder its relative links resolve in.
    struct Candidate {
        QUrl address;
        QUrl linkBase;

        friend bool operator==(const Candidate &, const Candidate &) = default;
    };

    QUrl primary;
    QUrl mirror;

    [[nodiscard]] static UpdateSites defaults();
    // Each address from its environment variable, else the preference, else the
    // default; an entry that is not an acceptable site counts as absent.
    [[nodiscard]] static UpdateSites fromSettings(const PreferenceStore &preferences);
    // An absolute https address, or an http one on a loopback host (a site under test).
    [[nodiscard]] static bool isAcceptableSite(const QUrl &site);

    // True when the check or a download may read `address`: it has the scheme, host and
    // port of the site or of the mirror, and no user name. Links on a page name anything;
    // only these are followed.
    [[nodiscard]] bool allows(const QUrl &address) const;

    [[nodiscard]] QUrl downloadsFolder() const;
    // Both READMEs first, then both folder listings.
    [[nodiscard]] QList<Candidate> candidates() const;
};

} // namespace pelko
