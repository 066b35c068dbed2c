#pragma once

#include "DisplayServer.h"
#include "FakeExecutable.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <memory>

namespace pelko::uitest {

// The real window program on a display server of the test's own, in a session and with
// settings of the test's own. While it lives, this process is in that session too, so a
// SingleInstance made here meets the program's.
class RealProgram {
public:
    RealProgram()
        : m_savedRuntimeDir(qgetenv("XDG_RUNTIME_DIR"))
    {
        QDir().mkpath(path(QStringLiteral("config/Pelko")));
        QDir().mkdir(session());
        QFile::setPermissions(session(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                             QFileDevice::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", session().toLocal8Bit());
    }
    ~RealProgram()
    {
        for (const auto &process : std::as_const(m_started)) {
            if (process->state() != QProcess::NotRunning) {
                process->kill();
                process->waitForFinished();
            }
        }
        qputenv("XDG_RUNTIME_DIR", m_savedRuntimeDir);
    }
    RealProgram(const RealProgram &) = delete;
    RealProgram &operator=(const RealProgram &) = delete;

    [[nodiscard]] QString path(const QString &relative) const { return m_dir.filePath(relative); }
    [[nodiscard]] QString session() const { return path(QStringLiteral("session")); }

    // The user's settings, one `key=value` a line.
    [[nodiscard]] bool writeSettings(const QStringList &lines) const
    {
        QFile settings(path(QStringLiteral("config/Pelko/Pelko Converter.conf")));
        return settings.open(QIODevice::WriteOnly) &&
               settings.write(
                   (QStringLiteral("[General]\n") + lines.join(u'\n') + u'\n').toUtf8()) > 0;
    }

    // The program's on the server, in the test's session and with its settings, with
    // nothing of the test's own launch handed on.
    [[nodiscard]] QProcessEnvironment environment(const DisplayServer &server) const
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char *name : {"XDG_ACTIVATION_TOKEN", "DESKTOP_STARTUP_ID"})
            environment.remove(QLatin1String(name));
        server.addTo(environment);
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), session());
        // Its caches, data (the failure report of an update) and state (the session's
        // journal) stay the test's own too.
        for (const auto &[name, folder] :
             {std::pair{"XDG_CONFIG_HOME", "config"}, std::pair{"XDG_CACHE_HOME", "cache"},
              std::pair{"XDG_DATA_HOME", "data"}, std::pair{"XDG_STATE_HOME", "state"}})
            environment.insert(QLatin1String(name), path(QLatin1String(folder)));
        return environment;
    }

    // The user's settings with an ffmpeg found at once, whose GPU trials and thumbnails
    // fail and whose conversions, into a hidden temporary file, run the shell's
    // `conversion`; outputs go next to their sources. `more` adds settings.
    [[nodiscard]] bool useFFmpeg(const QString &conversion, const QStringList &more = {}) const
    {
        const QString ffmpeg = test::writeFakeExecutable(
            path(QStringLiteral("bin/ffmpeg")),
            QStringLiteral("case \"$1\" in\n"
                           "  -version) echo 'ffmpeg version 6.1.1'; exit 0 ;;\n"
                           "  -hide_banner) echo ' V....D libx264 H.264'; exit 0 ;;\n"
                           "esac\n"
                           "for out; do :; done\n"
                           "case \"$out\" in */.pelko-tmp-*) ;; *) exit 1 ;; esac\n") +
                conversion);
        return writeSettings(QStringList{QStringLiteral("customFFmpegPath=") + ffmpeg,
                                         QStringLiteral("pelko.destinationMode=sameAsSource")} +
                             more);
    }

    // Starts the program with the arguments, as from the file manager, and `extra` in its
    // environment; the first started is process().
    [[nodiscard]] QProcess *start(const DisplayServer &server, const QStringList &arguments,
                                  const QProcessEnvironment &extra = {})
    {
        auto process = std::make_unique<QProcess>();
        QProcessEnvironment environment = this->environment(server);
        environment.insert(extra);
        process->setProcessEnvironment(environment);
        process->setProcessChannelMode(QProcess::ForwardedChannels);
        process->start(QStringLiteral(PELKO_APP_EXECUTABLE), arguments);
        if (!process->waitForStarted())
            return nullptr;
        m_started.push_back(std::move(process));
        return m_started.back().get();
    }
    [[nodiscard]] QProcess &process() const { return *m_started.front(); }
    [[nodiscard]] qint64 pid() const { return process().processId(); }

    // The hidden temporary outputs anywhere in the test's folder.
    [[nodiscard]] QStringList temporaryFiles() const
    {
        return test::temporaryFilesBelow(m_dir.path());
    }

    // The program's media reader processes now running.
    [[nodiscard]] QList<qint64> readers() const { return children("pelko-media-rea"); }
    // Its guardian of temporary files.
    [[nodiscard]] QList<qint64> guardian() const { return children("pelko-guardian"); }

private:
    // The program's child processes of that name (as the kernel keeps it, at most 15
    // characters) now running.
    [[nodiscard]] QList<qint64> children(const QByteArray &name) const
    {
        QList<qint64> found;
        const QByteArray parent = QByteArray::number(pid());
        for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
            const QByteArray stat = test::contentsOf(QStringLiteral("/proc/%1/stat").arg(entry));
            // pid (comm) state ppid ...
            const qsizetype close = stat.lastIndexOf(')');
            if (close < 0 || !stat.contains('(' + name + ')'))
                continue;
            const QList<QByteArray> fields = stat.mid(close + 2).split(' ');
            if (fields.size() > 1 && fields[0] != "Z" && fields[1] == parent)
                found.append(entry.toLongLong());
        }
        return found;
    }

    QTemporaryDir m_dir;
    QByteArray m_savedRuntimeDir;
    std::vector<std::unique_ptr<QProcess>> m_started;
};

} // namespace pelko::uitest
