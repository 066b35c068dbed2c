#include "updates/BundleSignature.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QUrl>

#include <sodium.h>

#include <map>

#include <climits>
#include <unistd.h>

namespace pelko::BundleSignature {

namespace {

constexpr auto header = "pelko-bundle-manifest 1\n";

QString verificationFailure()
{
    return QStringLiteral("The signature of the downloaded application failed verification.");
}

// Paths and link targets may hold spaces and line breaks; encoded, every line splits
// cleanly into its fields.
QByteArray encoded(const QString &text)
{
    return QUrl::toPercentEncoding(text, "/");
}

// The link's text as stored, not the path it resolves to.
QByteArray linkTarget(const QString &path)
{
    QByteArray target(PATH_MAX, '\0');
    const ssize_t length = ::readlink(QFile::encodeName(path).constData(), target.data(),
                                      static_cast<size_t>(target.size()));
    target.resize(length < 0 ? 0 : length);
    return target;
}

bool initialised()
{
    static const bool ready = sodium_init() >= 0;
    return ready;
}

// Lines keyed by relative path, so the manifest is the same whatever order the file
// system lists a folder in.
bool collect(const QString &root, const QString &relative, std::map<QByteArray, QByteArray> &lines,
             QString *error)
{
    const QDir folder(relative.isEmpty() ? root : root + u'/' + relative);
    const QFileInfoList entries =
        folder.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo &entry : entries) {
        const QString path =
            relative.isEmpty() ? entry.fileName() : relative + u'/' + entry.fileName();
        if (relative.isEmpty() && (entry.fileName() == QLatin1String(manifestName) ||
                                   entry.fileName() == QLatin1String(signatureName)))
            continue;
        const QByteArray name = encoded(path);
        if (entry.isSymLink()) {
            lines[name] =
                "link " + encoded(QFile::decodeName(linkTarget(entry.filePath()))) + ' ' + name;
            continue;
        }
        if (entry.isDir()) {
            lines[name] = "dir " + name;
            if (!collect(root, path, lines, error))
                return false;
            continue;
        }
        QFile file(entry.filePath());
        if (!entry.isFile() || !file.open(QIODevice::ReadOnly)) {
            *error = QStringLiteral("Cannot read %1.").arg(path);
            return false;
        }
        QCryptographicHash hash(QCryptographicHash::Sha256);
        if (!hash.addData(&file)) {
            *error = QStringLiteral("Cannot read %1.").arg(path);
            return false;
        }
        const bool executable = entry.permissions() & QFileDevice::ExeOwner;
        lines[name] = "file " + hash.result().toHex() + (executable ? " x " : " - ") + name;
    }
    return true;
}

} // namespace

std::optional<QByteArray> manifest(const QString &bundle, QString *error)
{
    std::map<QByteArray, QByteArray> lines;
    if (!QFileInfo(bundle).isDir()) {
        *error = QStringLiteral("%1 is not a folder.").arg(bundle);
        return std::nullopt;
    }
    if (!collect(bundle, {}, lines, error))
        return std::nullopt;
    QByteArray text = header;
    for (const auto &[path, line] : lines)
        text += line + '\n';
    return text;
}

bool verify(const QString &bundle, const QByteArray &publicKey, QString *error)
{
    QFile signedManifest(bundle + u'/' + QLatin1String(manifestName));
    QFile signature(bundle + u'/' + QLatin1String(signatureName));
    *error = verificationFailure();
    if (!initialised() || publicKey.size() != crypto_sign_PUBLICKEYBYTES ||
        !signedManifest.open(QIODevice::ReadOnly) || !signature.open(QIODevice::ReadOnly))
        return false;
    const QByteArray manifestText = signedManifest.readAll();
    const QByteArray signatureBytes = signature.readAll();
    if (signatureBytes.size() != crypto_sign_BYTES ||
        crypto_sign_verify_detached(
            reinterpret_cast<const unsigned char *>(signatureBytes.constData()),
            reinterpret_cast<const unsigned char *>(manifestText.constData()),
            static_cast<unsigned long long>(manifestText.size()),
            reinterpret_cast<const unsigned char *>(publicKey.constData())) != 0)
        return false;
    QString unused;
    const std::optional<QByteArray> actual = manifest(bundle, &unused);
    if (!actual || *actual != manifestText)
        return false;
    error->clear();
    return true;
}

bool sign(const QString &bundle, const QByteArray &seed, QString *error)
{
    if (!initialised() || seed.size() != crypto_sign_SEEDBYTES) {
        *error = QStringLiteral("The secret key must be %1 bytes.").arg(crypto_sign_SEEDBYTES);
        return false;
    }
    const std::optional<QByteArray> text = manifest(bundle, error);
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
    sodium_memzero(secretKey, sizeof secretKey);

    for (const auto &[name, bytes] :
         {std::pair{manifestName, *text}, std::pair{signatureName, signatureBytes}}) {
        QSaveFile file(bundle + u'/' + QLatin1String(name));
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

QByteArray builtInPublicKey()
{
    return QByteArray::fromHex(PELKO_UPDATE_PUBLIC_KEY);
}

} // namespace pelko::BundleSignature
