/*
 * Lets tests queue files, run batches and drive the real main window with no media and no ffmpeg
 * of their own. The constructor sets up the probe and the script before it starts the app; add()
 * then queues files, and load() makes the window for tests that need one. The fixture steers the
 * script's running processes through a file in the temporary folder that both look at.
 */
#pragma once

#include "AppController.h"
#include "AppDelegate.h"
#include "ButtonKeys.h"
#include "FakeExecutable.h"
#include "FakeMediaFramework.h"
#include "FocusInSight.h"
#include "UiFixture.h"
#include "WindowChecks.h"

#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QTest>

#include <memory>

namespace pelko::uitest {

// The application as main() puts it together, with files whose probes report a video
// and an ffmpeg stand-in that converts them. While `hold` exists in the folder every run
// waits; an input named with "bad" fails.
struct ShellFixture {
    // Destroyed last, as members go in reverse order: the window goes before its engine, and both
    // before the controller that the window was given.
    UiFixture app;
    std::unique_ptr<QQmlEngine> engine;
    std::unique_ptr<QQuickWindow> window;
    AppDelegate delegate;
    ButtonKeys buttonKeys;
    FocusInSight focusInSight;

    ShellFixture()
    {
        auto framework = std::make_shared<test::FakeMediaFramework>();
        framework->asset.duration = 10;
        framework->asset.tracksLoaded = true;
        framework->asset.tracks = {{MediaAssetInfo::TrackType::video, 640, 360, 25},
                                   {MediaAssetInfo::TrackType::audio, {}, {}, {}}};
        app.probe = std::make_unique<MediaProbeService>(framework);
        // After the two queries, the loop keeps the argument that follows `-i` as the input and
        // the last one as the output: `-i a.mkv -y b.mp4` gives in=a.mkv, out=b.mp4. Progress is
        // printed before the wait, so a held run has already reported 2.5 s. An output to a pipe
        // gets no file.
        test::writeFakeExecutable(
            app.ffmpegCandidate(),
            QStringLiteral("case \"$1\" in\n"
                           "  -version) echo 'ffmpeg version 6.1.1'; exit 0;;\n"
                           "  -hide_banner) printf ' V....D libx264 H.264\\n A....D aac AAC\\n'; "
                           "exit 0;;\n"
                           "esac\n"
                           "prev=; in=\n"
                           "for arg; do [ \"$prev\" = -i ] && in=$arg; prev=$arg; out=$arg; done\n"
                           "printf 'out_time_us=2500000\\nprogress=continue\\n'\n"
                           "while [ -e '%1/hold' ]; do sleep 0.05; done\n"
                           "case \"$in\" in *bad*) echo 'Invalid data found' >&2; exit 1;; esac\n"
                           "case \"$out\" in pipe:*) ;; *) printf converted > \"$out\";; esac\n"
                           "printf 'progress=end\\n'\n")
                .arg(app.dir.path()));
        app.start();
        app.locate();
    }

    [[nodiscard]] AppState &state() const { return *app.state; }
    [[nodiscard]] QString path(const QString &relative) const { return app.dir.filePath(relative); }

    QString writeMedia(const QString &relative, qsizetype bytes = 1000) const
    {
        const QString file = path(relative);
        QDir().mkpath(QFileInfo(file).path());
        QFile out(file);
        if (!out.open(QIODevice::WriteOnly))
            qFatal("cannot write %s", qPrintable(file));
        out.write(QByteArray(bytes, 'x'));
        return file;
    }

    void add(const QStringList &files) const
    {
        // Two waits: the files must be in the queue before there are probes to wait for.
        QCoro::waitFor(state().addFiles(files));
        QCoro::waitFor(state().queue().waitForProbing());
    }

    void hold(bool held) const
    {
        // Opening for writing creates the empty file, which stays after the temporary QFile
        // closes. The script looks every 0.05 s, so a release takes effect with a short delay.
        if (held)
            QFile(path(QStringLiteral("hold"))).open(QIODevice::WriteOnly);
        else
            QFile::remove(path(QStringLiteral("hold")));
    }

    // Starts a batch of the queue that runs until hold(false).
    void startHeldBatch() const
    {
        // Before the launch, or a quick run could pass the script's wait loop first. The
        // installation must have been found by then, as it is dereferenced unchecked.
        hold(true);
        state().launchBatch(path(QStringLiteral("out")), *state().ffmpeg().installation());
    }

    [[nodiscard]] QStringList queuedPaths() const
    {
        QStringList paths;
        for (const MediaFile &file : state().queue().files())
            paths.append(file.url);
        return paths;
    }

    // The real main window, connected to the delegate as main() does.
    QQuickWindow *load()
    {
        engine = std::make_unique<QQmlEngine>();
        window.reset(createMainWindow(*engine, app.controller.get()));
        if (!window || !QTest::qWaitForWindowExposed(window.get()))
            qFatal("the main window did not appear");
        // Shortcuts reach only the active window; without a window manager nothing
        // activates it.
        window->requestActivate();
        if (!QTest::qWaitForWindowActive(window.get()))
            qFatal("the main window did not become active");
        delegate.attachWindow(window.get(), app.controller.get());
        // The fixture keeps ownership; callers must not delete the window.
        return window.get();
    }
};

} // namespace pelko::uitest
