#pragma once

#include "WaylandSession.h"
#include "XvfbDesktop.h"

#include <QDir>
#include <QFile>
#include <QMetaType>
#include <QProcess>
#include <QString>

#include <memory>

namespace pelko::uitest {

enum class Desktop { x11, wayland };

// A desktop of the test's own for the real program: an Xvfb, or a Wayland compositor.
struct TestDesktop {
    std::unique_ptr<XvfbDesktop> x11;
    std::unique_ptr<WaylandSession> wayland;

    // Why it cannot run here; empty once it does.
    QString start(Desktop desktop)
    {
        if (desktop == Desktop::wayland) {
            wayland = std::make_unique<WaylandSession>();
            return wayland->isRunning() ? QString()
                                        : QStringLiteral("Needs sway (Debian package sway).");
        }
        x11 = std::make_unique<XvfbDesktop>();
        return x11->isRunning() ? QString() : PrivateDesktop::needs(PrivateDesktop::Kind::x11);
    }

    // For DISPLAY: ":<number>".
    [[nodiscard]] QString x11Display() const
    {
        QProcessEnvironment environment;
        x11->addTo(environment);
        return environment.value(QStringLiteral("DISPLAY"));
    }

    // The program on this desktop, in a session (its runtime folder) and with settings
    // below `folder`, with nothing of the test's own launch handed on.
    [[nodiscard]] QProcessEnvironment programEnvironment(const QString &folder) const
    {
        const QString session = folder + QStringLiteral("/session");
        QDir().mkpath(session);
        QFile::setPermissions(session, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "XDG_ACTIVATION_TOKEN",
                                 "DESKTOP_STARTUP_ID", "QT_QPA_PLATFORM"})
            environment.remove(QLatin1String(name));
        if (x11) {
            environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
            environment.insert(QStringLiteral("DISPLAY"), x11Display());
        } else if (wayland) {
            environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
            environment.insert(QStringLiteral("WAYLAND_DISPLAY"), wayland->display());
        }
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), session);
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), folder + QStringLiteral("/config"));
        return environment;
    }
};

inline std::unique_ptr<QProcess> startDesktopProgram(const QProcessEnvironment &environment)
{
    auto program = std::make_unique<QProcess>();
    program->setProcessEnvironment(environment);
    program->setProcessChannelMode(QProcess::ForwardedChannels);
    program->start(QStringLiteral(PELKO_APP_EXECUTABLE), {});
    program->waitForStarted();
    return program;
}

// Ends the program before its desktop: Qt's Wayland plugin ends it at once without it.
inline void endDesktopProgram(std::unique_ptr<QProcess> &program)
{
    if (program && program->state() != QProcess::NotRunning) {
        program->kill();
        program->waitForFinished();
    }
    program.reset();
}

} // namespace pelko::uitest

Q_DECLARE_METATYPE(pelko::uitest::Desktop)
