#pragma once
// Loads the GStreamer plugins of the first preview in a worker thread while the window's
// thread makes the application object and the window, so that the preview's graph, built right
// after, finds them loaded instead of loading them one by one on the window's thread. Loading
// a plugin only maps its library and registers its features: every element is still made on
// the window's thread. The compressor catalogue's check is started here too.

#include <thread>

namespace media {

class PluginWarmUp {
public:
    PluginWarmUp();
    ~PluginWarmUp();  // waits for the loading to end
    PluginWarmUp(const PluginWarmUp&) = delete;
    PluginWarmUp& operator=(const PluginWarmUp&) = delete;

private:
    std::thread worker_;
};

}  // namespace media
