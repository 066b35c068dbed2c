/*
 * Builds a line-by-line text description of a bundle folder and uses libsodium's detached Ed25519
 * signatures to sign it or check it. Signing and verifying share one path: collect() walks the
 * folder into a sorted map and manifestOf() joins the map under a header and version line. sign()
 * stores that text and its signature in the bundle, while verify() checks the stored signature
 * first, then rebuilds the text from disk and compares the two byte for byte. Any change to the
 * text format therefore invalidates bundles signed earlier. manifestVersion() stands apart and
 * reads only the claimed version, with no signature check.
 */
#include "updates/BundleSignature.h"

#include "updates/UpdateFailures.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QUrl>

#include <sodium.h>

#include <map>

#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pelko::BundleSignature {

namespace {

// Version 1 manifests named no version; they are refused, as a signed old release could
// otherwise be offered as a newer one.
constexpr auto header = "pelko-bundle-manifest 2\n";
// The trailing space is part of the prefix, so cutting off its length leaves just the number.
constexpr auto versionField = "version ";
// Hex of the key that usableKey() turns away; its 64 digits decode to the 32 bytes of
// publicKeySize.
constexpr auto testKey = "7b772befccf3695c7bbf284dbbc5013cbbdb6c956bb2fb47ad384f8b0f69a54b";

bool isPlainVersion(const QString &version)
{
    // One digit, then up to 63 more characters: "2.1.0-rc.1" passes, while "v2.1" and an empty
    // text do not.
    static const QRegularExpression plain(QStringLiteral("^[0-9][0-9A-Za-z.+-]{0,63}$"));
    return plain.match(version).hasMatch();
}

// The version line that follows the header, when the manifest has one.
std::optional<QString> versionOf(const QByteArray &manifestText)
{
    if (!manifestText.startsWith(header))
        return std::nullopt;
    const qsizetype start = qsizetype(qstrlen(header));
    const qsizetype end = manifestText.indexOf('\n', start);
    // For "version 1.4.0" after the 24-byte header, start is 24 and end is 37, so the line is 13
    // bytes and "1.4.0" remains after the 8-byte prefix. With no line break left, -1 takes the
    // rest of the text.
    const QByteArray line = manifestText.mid(start, end < 0 ? -1 : end - start);
    if (!line.startsWith(versionField))
        return std::nullopt;
    const QString version = QString::fromUtf8(line.mid(qsizetype(qstrlen(versionField))));
    return isPlainVersion(version) ? std::optional(version) : std::nullopt;
}

// Paths and link targets may hold spaces and line breaks; encoded, every line splits
// cleanly into its fields.
QByteArray encoded(const QString &text)
{
    // The slash stays readable while a space becomes %20 and a percent sign %25, so "my files/a"
    // turns into "my%20files/a".
    return QUrl::toPercentEncoding(text, "/");
}

// The link's text as stored, not the path it resolves to.
QByteArray linkTarget(const QString &path)
{
    QByteArray target(PATH_MAX, '\0');
    // readlink() returns a length and adds no terminator, so the buffer is cut to that length; a
    // failure gives an empty target.
    const ssize_t length = ::readlink(QFile::encodeName(path).constData(), target.data(),
                                      static_cast<size_t>(target.size()));
    target.resize(length < 0 ? 0 : length);
    return target;
}

bool initialised()
{
    // sodium_init() returns 1 when the library was already set up, so only a negative result
    // counts as failure. The static keeps the first answer for later calls.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

bool isStopped(const ReadBudget::Stop &stop)
{
    // An empty stop never stops anything; manifest() relies on this by passing none.
    return stop && stop->load();
}

// SHA-256 of the file, read a block at a time so that a stop is heard within one block.
std::optional<QByteArray> hashOf(QFile &file, const ReadBudget::Stop &stop)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    QByteArray block(256 * 1024, Qt::Uninitialized);
    for (;;) {
        if (isStopped(stop))
            return std::nullopt;
        const qint64 read = file.read(block.data(), block.size());
        if (read < 0)
            return std::nullopt;
        // Zero bytes read means the end of the file, so an empty file still gets a hash, that of
        // no data.
        if (read == 0)
            return hash.result();
        hash.addData(QByteArrayView(block.constData(), read));
    }
}

// Lines keyed by relative path, so the manifest is the same whatever order the file
// system lists a folder in.
bool collect(const QString &root, const QString &relative, std::map<QByteArray, QByteArray> &lines,
             QString *error, const ReadBudget::Stop &stop)
{
    const QDir folder(relative.isEmpty() ? root : root + u'/' + relative);
    const QFileInfoList entries =
        folder.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo &entry : entries) {
        const QString path =
            relative.isEmpty() ? entry.fileName() : relative + u'/' + entry.fileName();
        // Left out because the manifest cannot hold its own hash or that of a signature made after
        // it. Only the top level is exempt: a file called "manifest" in a subfolder is listed like
        // any other.
        if (relative.isEmpty() && (entry.fileName() == QLatin1String(manifestName) ||
                                   entry.fileName() == QLatin1String(signatureName)))
            continue;
        const QByteArray name = encoded(path);
        // Must come before isDir() and isFile(), which look through a link to what it points at.
        // Otherwise a link to a folder would be walked, possibly out of the bundle or in a loop.
        if (entry.isSymLink()) {
            lines[name] =
                "link " + encoded(QFile::decodeName(linkTarget(entry.filePath()))) + ' ' + name;
            continue;
        }
        if (entry.isDir()) {
            // The folder gets a line of its own, so even an empty one is part of what is signed.
            lines[name] = "dir " + name;
            if (!collect(root, path, lines, error, stop))
                return false;
            continue;
        }
        QFile file(entry.filePath());
        // The kind is tested before opening, as opening a pipe for reading could block until a
        // writer appears.
        if (!entry.isFile() || !file.open(QIODevice::ReadOnly)) {
            *error = QStringLiteral("Cannot read %1.").arg(path);
            return false;
        }
        const std::optional<QByteArray> hash = hashOf(file, stop);
        if (!hash) {
            *error = isStopped(stop) ? UpdateFailures::stopped()
                                     : QStringLiteral("Cannot read %1.").arg(path);
            return false;
        }
        // Of the permissions, only the owner's execute bit enters the manifest.
        const bool executable = entry.permissions() & QFileDevice::ExeOwner;
        lines[name] = "file " + hash->toHex() + (executable ? " x " : " - ") + name;
    }
    return true;
}

std::optional<QByteArray> manifestOf(const QString &bundle, const QString &version, QString *error,
                                     const ReadBudget::Stop &stop)
{
    std::map<QByteArray, QByteArray> lines;
    if (!isPlainVersion(version)) {
        *error = QStringLiteral("\"%1\" is not a version number.").arg(version);
        return std::nullopt;
    }
    if (!QFileInfo(bundle).isDir()) {
        *error = QStringLiteral("%1 is not a folder.").arg(bundle);
        return std::nullopt;
    }
    if (!collect(bundle, {}, lines, error, stop))
        return std::nullopt;
    // An empty bundle still yields two lines, the header and the version.
    QByteArray text = header + QByteArray(versionField) + version.toUtf8() + '\n';
    // The map sorts by the bytes of the encoded path, and verify() depends on that order being the
    // same as at signing.
    for (const auto &[path, line] : lines)
        text += line + '\n';
    return text;
}

} // namespace

std::optional<QByteArray> manifest(const QString &bundle, const QString &version, QString *error)
{
    return manifestOf(bundle, version, error, {});
}

std::optional<QString> verify(const QString &bundle, const QByteArray &publicKey, QString *error,
                              const ReadBudget::Stop &stop)
{
    QFile signedManifest(bundle + u'/' + QLatin1String(manifestName));
    QFile signature(bundle + u'/' + QLatin1String(signatureName));
    *error = UpdateFailures::signatureFailed();
    // The key's size is checked here because libsodium takes a bare pointer and reads a fixed 32
    // bytes from it. The signature's 64 bytes are checked below for the same reason.
    if (!initialised() || publicKey.size() != crypto_sign_PUBLICKEYBYTES ||
        !signedManifest.open(QIODevice::ReadOnly) || !signature.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray manifestText = signedManifest.readAll();
    const QByteArray signatureBytes = signature.readAll();
    if (signatureBytes.size() != crypto_sign_BYTES ||
        crypto_sign_verify_detached(
            reinterpret_cast<const unsigned char *>(signatureBytes.constData()),
            reinterpret_cast<const unsigned char *>(manifestText.constData()),
            static_cast<unsigned long long>(manifestText.size()),
            reinterpret_cast<const unsigned char *>(publicKey.constData())) != 0)
        return std::nullopt;
    // Read only after the signature has passed, so the version returned is one the key's holder
    // signed.
    const std::optional<QString> version = versionOf(manifestText);
    if (!version) {
        *error = UpdateFailures::unsignedVersion();
        return std::nullopt;
    }
    QString unreadable;
    const std::optional<QByteArray> actual = manifestOf(bundle, *version, &unreadable, stop);
    // Other read errors keep the general signature failure set at the top; only a stop is reported
    // as itself.
    if (!actual && isStopped(stop))
        *error = unreadable;
    // An added, missing or altered file, link or folder changes the rebuilt text and ends up here.
    if (!actual || *actual != manifestText)
        return std::nullopt;
    error->clear();
    return version;
}

std::optional<QString> manifestVersion(const QString &bundle)
{
    // The installed copy is not trusted: a link in its place is not followed, nothing waits
    // for a pipe's writer, and only the start of a regular file is read.
    const int folder = ::open(QFile::encodeName(bundle).constData(),
                              O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder < 0)
        return std::nullopt;
    const int file =
        ::openat(folder, manifestName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    ::close(folder);
    if (file < 0)
        return std::nullopt;
    // The header and the longest version line need 97 bytes together, so this is ample however
    // long the manifest is.
    QByteArray text(4096, '\0');
    struct stat status {};
    ssize_t length = 0;
    // Checks the open descriptor, not the path, so the file tested is the file read. Anything but
    // a regular file leaves the length at 0, and versionOf() then finds no header.
    if (::fstat(file, &status) == 0 && S_ISREG(status.st_mode))
        length = ::read(file, text.data(), size_t(text.size()));
    ::close(file);
    text.resize(std::max<ssize_t>(length, 0));
    return versionOf(text);
}

bool sign(const QString &bundle, const QByteArray &seed, const QString &version, QString *error)
{
    if (!initialised() || seed.size() != crypto_sign_SEEDBYTES) {
        *error = QStringLiteral("The secret key must be %1 bytes.").arg(crypto_sign_SEEDBYTES);
        return false;
    }
    // Can be run on a bundle that is already signed, since the old manifest and signature are
    // skipped in the walk.
    const std::optional<QByteArray> text = manifest(bundle, version, error);
    if (!text)
        return false;
    unsigned char publicKey[crypto_sign_PUBLICKEYBYTES];
    unsigned char secretKey[crypto_sign_SECRETKEYBYTES];
    crypto_sign_seed_keypair(publicKey, secretKey,
                             reinterpret_cast<const unsigned char *>(seed.constData()));
    QByteArray signatureBytes(crypto_sign_BYTES, '\0');
    crypto_sign_detached(reinterpret_cast<unsigned char *>(signatureBytes.data()), nullptr,
                         reinterpret_cast<const unsigned char *>(text->constData()),
                         static_cast<unsigned long long>(text->size()), secretKey);
    // Wiped through libsodium because a compiler may drop a plain memset() of a buffer that is not
    // used again. The seed stays with the caller.
    sodium_memzero(secretKey, sizeof secretKey);

    for (const auto &[name, bytes] :
         {std::pair{manifestName, *text}, std::pair{signatureName, signatureBytes}}) {
        QSaveFile file(bundle + u'/' + QLatin1String(name));
        // QSaveFile replaces the old file only on commit(), so a failed write leaves that file as
        // it was.
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() ||
            !file.commit()) {
            *error = file.errorString();
            return false;
        }
    }
    return true;
}

QByteArray publicKeyOf(const QByteArray &seed)
{
    if (!initialised() || seed.size() != crypto_sign_SEEDBYTES)
        return {};
    unsigned char publicKey[crypto_sign_PUBLICKEYBYTES];
    unsigned char secretKey[crypto_sign_SECRETKEYBYTES];
    crypto_sign_seed_keypair(publicKey, secretKey,
                             reinterpret_cast<const unsigned char *>(seed.constData()));
    sodium_memzero(secretKey, sizeof secretKey);
    return QByteArray(reinterpret_cast<const char *>(publicKey), sizeof publicKey);
}

QByteArray testPublicKey()
{
    return QByteArray::fromHex(testKey);
}

QByteArray usableKey(const QByteArray &builtIn)
{
    // An empty result fails the size check in verify(), so nothing verifies in a build without a
    // usable key.
    if (builtIn.size() != publicKeySize || builtIn == testPublicKey())
        return {};
    return builtIn;
}

QByteArray builtInPublicKey()
{
    return usableKey(QByteArray::fromHex(PELKO_UPDATE_PUBLIC_KEY));
}

} // namespace pelko::BundleSignature
