#pragma once

#include "DisplayServer.h"
#include "WaylandCompositor.h"

namespace pelko::uitest {

// A Wayland desktop of the test's own as GNOME's is to the window's frame: the compositor
// (weston, headless) draws no title bars and offers no server-side decorations, so Qt draws
// its own. Its background is a plain colour and it has no panel, so a window is what is not
// that colour. It has no seat: nothing can be typed there.
class WestonSession : public DisplayServer {
public:
    static constexpr QRgb background = 0xff00ff00;

    WestonSession();

    [[nodiscard]] bool isRunning() const override { return m_compositor.isRunning(); }
    void addTo(QProcessEnvironment &environment) const override;
    [[nodiscard]] QImage screenshot() override;

private:
    WaylandCompositor m_compositor;
};

} // namespace pelko::uitest
