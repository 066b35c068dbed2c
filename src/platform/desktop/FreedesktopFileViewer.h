#pragma once

#include "platform/DesktopServices.h"

namespace pelko {

// Reveals through org.freedesktop.FileManager1, else opens the containing folder.
class FreedesktopFileViewer final : public FileViewer {
public:
    void revealItem(const QString &path, std::function<void()> onFailure) override;
};

} // namespace pelko
