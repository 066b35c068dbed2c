#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// An application bundle signs a manifest of all its files: each file's SHA-256 and
// executable bit, each link's target, each folder. The Ed25519 signature over the
// manifest sits beside it inside the bundle.
namespace pelko::BundleSignature {

inline constexpr const char *manifestName = "manifest";
inline constexpr const char *signatureName = "manifest.sig";
inline constexpr int publicKeySize = 32;
inline constexpr int seedSize = 32;

// The manifest of the bundle as it is on disk, leaving out the manifest and signature
// files themselves; absent with `error` set when a file cannot be read or is of a kind
// a bundle never holds (a device, a pipe).
[[nodiscard]] std::optional<QByteArray> manifest(const QString &bundle, QString *error);

// True when the bundle's manifest is signed with `publicKey` and matches its files exactly.
[[nodiscard]] bool verify(const QString &bundle, const QByteArray &publicKey, QString *error);

// Writes the manifest and its signature into the bundle; the key pair comes from `seed`.
[[nodiscard]] bool sign(const QString &bundle, const QByteArray &seed, QString *error);

// The public key of the pair made from `seed`.
[[nodiscard]] QByteArray publicKeyOf(const QByteArray &seed);

// The key updates must be signed with, set when the application is built.
[[nodiscard]] QByteArray builtInPublicKey();

} // namespace pelko::BundleSignature
