#pragma once

#include "FakeExecutable.h"
#include "model/MediaFile.h"
#include "platform/DesktopServices.h"
#include "toolchain/FFmpegLocator.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace pelko::test {

// Panels that record what was asked and answer as told.
struct FakePanels final : PanelPresenter {
    QList<PanelRequest> requests;
    // What the next panel answers; absent means the user cancels.
    std::optional<QStringList> answer;
    // The folder it showed then.
    std::optional<QString> shownFolder;

    void present(const PanelRequest &request, AppearanceMode,
                 std::function<void(PanelAnswer)> onAccept) override
    {
        requests.append(request);
        if (answer)
            onAccept({*answer, shownFolder});
    }
};

struct FakeViewer final : FileViewer {
    QStringList revealed;
    void revealItem(const QString &path, std::function<void()>) override { revealed.append(path); }
};

// A search that finds only what a test puts at bin/ffmpeg in `folder`, with a login shell
// that finds nothing.
inline FFmpegSearchPaths candidateSearchPaths(const QDir &folder)
{
    return FFmpegSearchPaths{.resourcesFolder = std::nullopt,
                             .ffmpegCandidates = {folder.filePath(QStringLiteral("bin/ffmpeg"))},
                             .ffprobeCandidates = {},
                             .loginShell = writeFakeExecutable(
                                 folder.filePath(QStringLiteral("sh")), QStringLiteral("exit 1"))};
}

inline void touch(const QString &path, const QByteArray &content = "x")
{
    // QFile creates no folders, so the parents must exist before the open.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        qFatal("cannot write %s", qPrintable(path));
    file.write(content);
}

inline MediaFile queued(const QString &path, const QString &relativePath, MediaKind kind)
{
    MediaFile file;
    file.url = path;
    file.relativePath = relativePath;
    file.kind = kind;
    return file;
}

} // namespace pelko::test
