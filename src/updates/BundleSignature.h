#pragma once

#include "platform/ReadBudget.h"

#include <QByteArray>
#include <QString>

#include <optional>

// An application bundle signs a manifest of its version and all its files: each file's
// SHA-256 and executable bit, each link's target, each folder. The Ed25519 signature over
// the manifest sits beside it inside the bundle.
namespace pelko::BundleSignature {

inline constexpr const char *manifestName = "manifest";
inline constexpr const char *signatureName = "manifest.sig";
inline constexpr int publicKeySize = 32;
inline constexpr int seedSize = 32;

// The manifest of the bundle as it is on disk, leaving out the manifest and signature
// files themselves; absent with `error` set when a file cannot be read, is of a kind a
// bundle never holds (a device, a pipe) or the version is not a plain version number.
[[nodiscard]] std::optional<QByteArray> manifest(const QString &bundle, const QString &version,
                                                 QString *error);

// The signed version when the bundle's manifest is signed with `publicKey`, names a
// version and matches the bundle's files exactly; otherwise absent with `error` set. A set
// `stop` ends the hashing between any two blocks.
[[nodiscard]] std::optional<QString> verify(const QString &bundle, const QByteArray &publicKey,
                                            QString *error, const ReadBudget::Stop &stop = {});

// The version the manifest of an installed bundle names, unverified.
[[nodiscard]] std::optional<QString> manifestVersion(const QString &bundle);

// Writes the manifest of `version` and its signature into the bundle; the key pair comes
// from `seed`.
[[nodiscard]] bool sign(const QString &bundle, const QByteArray &seed, const QString &version,
                        QString *error);

// The public key of the pair made from `seed`.
[[nodiscard]] QByteArray publicKeyOf(const QByteArray &seed);

// The public half of the repository's test key, whose secret half is public too.
[[nodiscard]] QByteArray testPublicKey();

// The key updates must be signed with, set when the application is built; empty when none
// was set or it is the test key, so such a build never installs an update.
[[nodiscard]] QByteArray builtInPublicKey();
[[nodiscard]] QByteArray usableKey(const QByteArray &builtIn);

} // namespace pelko::BundleSignature
