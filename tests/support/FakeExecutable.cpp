#include "FakeExecutable.h"

#include <QDir>
#include <QDirIterator>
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
    // The script is closed first: that flushes it, and Linux refuses to execute a file that is
    // still open for writing.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                        QFileDevice::ReadGroup | QFileDevice::ExeGroup);
    return path;
}

QString writeFakeFFmpeg(const QString &path, const QString &versionLine,
                        const QString &encoderLines)
{
    // Only the first argument is matched, so any other call prints nothing and exits 0. The quoted
    // 'EOF' keeps the shell from expanding `$` or backticks in the texts.
    return writeFakeExecutable(path, QStringLiteral("case \"$1\" in\n"
                                                    "  -version) cat <<'EOF'\n%1\nEOF\n;;\n"
                                                    "  -hide_banner) cat <<'EOF'\n%2\nEOF\n;;\n"
                                                    "esac\n")
                                         .arg(versionLine, encoderLines));
}

QString hangingBody(const QString &pidLog)
{
    // `exec` replaces the shell with sleep under the same process id, so the logged `$$` is the
    // process that hangs.
    return QStringLiteral("echo $$ >> '%1'\nexec sleep 60").arg(pidLog);
}

QList<qint64> loggedPids(const QString &pidLog)
{
    QFile file(pidLog);
    QList<qint64> pids;
    // No log yet means no script has started, which counts as an empty list.
    if (!file.open(QIODevice::ReadOnly))
        return pids;
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (!line.trimmed().isEmpty())
            pids.append(line.trimmed().toLongLong());
    }
    return pids;
}

bool processRuns(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    // The state follows the command name, which is in parentheses and may hold spaces.
    const QByteArray text = stat.readAll();
    const qsizetype end = text.lastIndexOf(')');
    // In "12 (sh) S 1" the last ')' is at 6, so the state 'S' is at 8. Text too short to hold a
    // state counts as ended.
    const char state = end >= 0 && end + 2 < text.size() ? text.at(end + 2) : 'X';
    return state != 'Z' && state != 'X';
}

QList<qint64> runningPids(const QString &pidLog)
{
    QList<qint64> running;
    for (const qint64 pid : loggedPids(pidLog)) {
        if (processRuns(pid))
            running.append(pid);
    }
    return running;
}

QByteArray contentsOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeFile(const QString &path, const QByteArray &contents)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("cannot write %s", qPrintable(path));
    file.write(contents);
}

QStringList linesOf(const QString &path)
{
    return QString::fromUtf8(contentsOf(path)).split(u'\n', Qt::SkipEmptyParts);
}

QStringList temporaryFilesBelow(const QString &folder)
{
    QStringList found;
    // The names begin with a dot, so without QDir::Hidden nothing would match.
    QDirIterator it(folder, {QStringLiteral(".pelko-tmp-*")},
                    QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        found.append(it.next());
    return found;
}

} // namespace pelko::test
