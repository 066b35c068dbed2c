// Signs a release: writes the manifest of an application bundle, naming its version, and
// its signature into the bundle, with the secret key from a file. Also makes a key and prints a
// key's public half, which the application is built with (PELKO_UPDATE_PUBLIC_KEY).
#include "updates/BundleSignature.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QSaveFile>
#include <QTextStream>

#include <sodium.h>

using namespace pelko;

namespace {

// Status 2 marks a wrong call, while fail() returns 1 for a step that went wrong.
int usage()
{
    QTextStream(stderr) << "Usage: pelko-update-sign generate KEY_FILE\n"
                           "       pelko-update-sign public-key KEY_FILE\n"
                           "       pelko-update-sign sign KEY_FILE BUNDLE VERSION\n"
                           "KEY_FILE holds the secret key as 64 hex digits.\n";
    return 2;
}

int fail(const QString &message)
{
    QTextStream(stderr) << "pelko-update-sign: " << message << '\n';
    return 1;
}

std::optional<QByteArray> readSeed(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray hex = file.readAll().trimmed();
    const QByteArray seed = QByteArray::fromHex(hex);
    // fromHex() skips characters that are not hex digits, so the size alone would let stray ones
    // through. Encoding the bytes again and comparing shows them; upper case digits are accepted.
    if (seed.size() != BundleSignature::seedSize || seed.toHex() != hex.toLower())
        return std::nullopt;
    return seed;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments().mid(1);
    const QString command = arguments.value(0);
    if (arguments.size() == 2 && command == u"generate") {
        QByteArray seed(BundleSignature::seedSize, '\0');
        // libsodium has to be started before it gives random bytes. A positive result means it was
        // started already, so only a negative one is a failure.
        if (sodium_init() < 0)
            return fail(QStringLiteral("libsodium cannot start."));
        randombytes_buf(seed.data(), static_cast<size_t>(seed.size()));
        // QSaveFile writes to a temporary file that replaces the named one in commit(), so a
        // failure before that leaves an existing key file as it was.
        QSaveFile file(arguments[1]);
        // The permissions are narrowed to the owner before the secret is written, hence this
        // order.
        if (!file.open(QIODevice::WriteOnly) ||
            !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) ||
            file.write(seed.toHex() + '\n') < 0 || !file.commit())
            return fail(file.errorString());
        QTextStream(stdout) << BundleSignature::publicKeyOf(seed).toHex() << '\n';
        return 0;
    }
    // The commands from here on need an existing key file; "generate" is handled above because it
    // makes one.
    if (arguments.size() < 2)
        return usage();
    const std::optional<QByteArray> seed = readSeed(arguments[1]);
    if (!seed)
        return fail(QStringLiteral("%1 does not hold a key of 64 hex digits.").arg(arguments[1]));
    if (arguments.size() == 2 && command == u"public-key") {
        QTextStream(stdout) << BundleSignature::publicKeyOf(*seed).toHex() << '\n';
        return 0;
    }
    if (arguments.size() == 4 && command == u"sign") {
        QString error;
        if (!BundleSignature::sign(arguments[2], *seed, arguments[3], &error))
            return fail(error);
        return 0;
    }
    return usage();
}
