#include "startup_preparation.h"

#include "gst/ptr.h"

#include <fontconfig/fontconfig.h>
#include <gst/gst.h>

#include <clocale>
#include <cstdlib>
#include <string>
#include <system_error>

namespace app {
namespace {

// Loads the plugins of the elements every preview renderer is made of, so that making the
// first one finds them registered instead of loading them then.
void loadPreviewPlugins() {
    for (const char* name : {"queue", "tee", "capsfilter", "videoscale", "videoconvert", "appsink"}) {
        auto factory = media::GstPtr<GstElementFactory>::adopt(gst_element_factory_find(name));
        if (!factory) continue;  // a missing one is reported when the graph is built
        // The loaded feature stays in the registry; the reference handed back here is dropped.
        auto loaded = media::GstPtr<GstPluginFeature>::adopt(gst_plugin_feature_load(GST_PLUGIN_FEATURE(factory.get())));
    }
}

void initialiseGStreamer() {
    gst_init(nullptr, nullptr);
    loadPreviewPlugins();
}

// Loads fontconfig's configuration and caches; Qt's font database then finds them loaded.
void initialiseFonts() { FcInit(); }

// Runs `work` on a thread of its own, or here and now when the system has no thread to give.
std::thread startOrRun(void (*work)()) {
    try {
        return std::thread(work);
    } catch (const std::system_error&) {
        work();
        return {};
    }
}

}  // namespace

StartupPreparation::StartupPreparation() {
    // The application object sets the locale from the environment as it starts; setting the same
    // one here first makes its call change nothing that the preparation could be reading.
    std::setlocale(LC_ALL, "");
    // The application object takes the start-up notice's id out of the environment as it connects
    // to the display. Taking a variable out moves every later one down a place, under the feet of
    // a thread reading the environment just then; at the end, it leaves the others where they are.
    if (const char* id = std::getenv("DESKTOP_STARTUP_ID")) {
        const std::string value = id;
        unsetenv("DESKTOP_STARTUP_ID");
        setenv("DESKTOP_STARTUP_ID", value.c_str(), 1);
    }
    gstreamer_ = startOrRun(initialiseGStreamer);
    fonts_ = startOrRun(initialiseFonts);
}

StartupPreparation::~StartupPreparation() { wait(); }

void StartupPreparation::waitForFonts() {
    if (fonts_.joinable()) fonts_.join();
}

void StartupPreparation::wait() {
    if (gstreamer_.joinable()) gstreamer_.join();
    waitForFonts();
}

}  // namespace app
