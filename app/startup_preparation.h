#pragma once
// Start-up work that needs nothing from the window and that the window's thread would otherwise
// wait for, done on threads of their own while the window's thread makes the application object
// and the window: GStreamer's initialisation (its plugin registry), then loading the plugins of
// the preview's renderer; fontconfig's initialisation (its configuration and font caches).
// The window's thread waits for the initialisations before it makes the window and for the
// whole preparation before the window's start-up uses the graph, so every GStreamer and font
// call of the window's code comes after the work it relies on, on the window's thread.

#include <condition_variable>
#include <mutex>
#include <thread>

namespace app {

class StartupPreparation {
public:
    StartupPreparation();
    ~StartupPreparation();  // waits, if wait() was not called
    StartupPreparation(const StartupPreparation&) = delete;
    StartupPreparation& operator=(const StartupPreparation&) = delete;

    // Returns once GStreamer and fontconfig are initialised.
    void waitForInitialisation();
    // Returns once the preparation is complete.
    void wait();

private:
    std::mutex mutex_;
    std::condition_variable initialised_;
    bool gstreamerReady_ = false;
    std::thread gstreamer_;
    std::thread fonts_;
};

}  // namespace app
