#pragma once
// Start-up work that needs nothing from the window and that the window's thread would otherwise
// wait for, done on threads of their own while the window's thread makes the application object
// and the window's controls: GStreamer's initialisation (its plugin registry) followed by loading
// the plugins of the preview's renderer, and fontconfig's initialisation (its configuration and
// font caches). The window's thread waits for fontconfig before it makes the controls (their
// texts need fonts) and for GStreamer before the start-up uses the graph (making the window's
// controls makes no GStreamer call), so every font and GStreamer call of the window's code comes
// after the work it relies on, on the window's thread.

#include <thread>

namespace app {

class StartupPreparation {
public:
    StartupPreparation();
    ~StartupPreparation();  // waits, if wait() was not called
    StartupPreparation(const StartupPreparation&) = delete;
    StartupPreparation& operator=(const StartupPreparation&) = delete;

    // Returns once fontconfig is initialised.
    void waitForFonts();
    // Returns once the whole preparation is complete.
    void wait();

private:
    std::thread gstreamer_;
    std::thread fonts_;
};

}  // namespace app
