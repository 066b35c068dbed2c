#include "FakeExecutable.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace pelko::test {

QString writeFakeExecutable(const QString &path, const QString &body)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("cannot write fake executable %s", qPrintable(path));
    file.write("#!/bin/sh\n");
    file.write(body.toUtf8());
    file.write("\n");
    file.close();
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                        QFileDevice::ReadGroup | QFileDevice::ExeGroup);
    return path;
}

QString writeFakeFFmpeg(const QString &path, const QString &versionLine,
                        const QString &encoderLines)
{
    return writeFakeExecutable(path, QStringLiteral("case \"$1\" in\n"
                                                    "  -version) cat <<'EOF'\n%1\nEOF\n;;\n"
                                                    "  -hide_banner) cat <<'EOF'\n%2\nEOF\n;;\n"
                                                    "esac\n")
                                         .arg(versionLine, encoderLines));
}

} // namespace pelko::test
