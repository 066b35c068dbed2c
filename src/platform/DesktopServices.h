#pragma once

#include "model/ConversionOptions.h"

#include <QStringList>

#include <functional>
#include <optional>

namespace pelko {

// One open panel: what may be chosen and the texts it shows.
struct PanelRequest {
    bool canChooseFiles = false;
    bool canChooseDirectories = false;
    bool canCreateDirectories = false;
    bool allowsMultipleSelection = false;
    bool showsHiddenFiles = false;
    QString prompt;
    QString message;
    // Where the panel opens; absent: where the desktop chooses.
    std::optional<QString> startFolder;
    // The extensions, lower case without the dot, of the files offered; empty: any file.
    QStringList allowedExtensions;

    friend bool operator==(const PanelRequest &, const PanelRequest &) = default;
};

// What the user confirmed in a panel.
struct PanelAnswer {
    QStringList paths;
    // The folder the panel showed then, where the next panel opens; absent when unknown.
    std::optional<QString> folder;
};

// Shows open panels without blocking the caller.
class PanelPresenter {
public:
    virtual ~PanelPresenter() = default;
    // Calls `onAccept` later on the main thread with the answer, only when the user
    // confirms; a cancelled panel calls nothing.
    virtual void present(const PanelRequest &request, AppearanceMode appearance,
                         std::function<void(PanelAnswer)> onAccept) = 0;
};

// The desktop's file viewer.
class FileViewer {
public:
    virtual ~FileViewer() = default;
    // Opens the folder that holds `path` with `path` selected; calls `onFailure` on the
    // main thread, at once or later, when nothing could show it.
    virtual void revealItem(const QString &path, std::function<void()> onFailure) = 0;
};

// Applies the light or dark choice to the whole application.
class AppearanceApplier {
public:
    virtual ~AppearanceApplier() = default;
    virtual void apply(AppearanceMode mode) = 0;
};

} // namespace pelko
