#pragma once

#include <QString>

#include <chrono>
#include <memory>

class QWindow;

namespace pelko {

// A top-level window as other programs may name it, such as the desktop portal for the
// dialog it shows above the window: "x11:<window id in hex>" on X11, "wayland:<handle>" on
// Wayland, where the compositor hands out a handle for the window's exported surface
// (xdg-foreign) that names it only while the export lives, so as long as a copy of this
// value does. Empty where the window system cannot name the window to another program.
// Main thread only.
class ExportedWindow {
public:
    // How long the compositor may take to answer; without an answer the window stays
    // unnamed.
    static constexpr std::chrono::milliseconds compositorTimeLimit{1000};

    ExportedWindow() = default;
    // A name that needs nothing kept alive.
    explicit ExportedWindow(QString identifier)
        : m_identifier(std::move(identifier))
    {
    }

    // The window's name on the window system Qt runs on.
    [[nodiscard]] static ExportedWindow of(QWindow &window);

    [[nodiscard]] const QString &identifier() const { return m_identifier; }

private:
    struct Export;

    QString m_identifier;
    std::shared_ptr<Export> m_export;
};

} // namespace pelko
