#include "gst/plugin_warmup.h"

#include "devices/encoder_catalogue.h"
#include "gst/ptr.h"

#include <gst/gst.h>

#include <cstdlib>

namespace media {
namespace {

// What every preview graph holds (the tee, the queue, conversion and scaling to the video
// window, the app sink it paints from), then the sources of the devices this run will list.
constexpr const char* kGraphElements[] = {"tee", "queue", "capsfilter", "videoconvert", "videoscale", "appsink"};
constexpr const char* kTestDeviceElements[] = {"videotestsrc", "audiotestsrc"};
constexpr const char* kSystemDeviceElements[] = {"v4l2src", "pipewiresrc", "pulsesrc", "jpegdec"};

void load(const char* factory) {
    auto feature = GstPtr<GstPluginFeature>::adopt(gst_registry_lookup_feature(gst_registry_get(), factory));
    if (feature) GstPtr<GstPluginFeature>::adopt(gst_plugin_feature_load(feature.get()));
}

}  // namespace

PluginWarmUp::PluginWarmUp() {
    startEncoderProbe();
    const char* testDevices = std::getenv("VIZORA_TEST_DEVICES");
    const bool test = testDevices && *testDevices;
    worker_ = std::thread([test] {
        for (const char* f : kGraphElements) load(f);
        if (test)
            for (const char* f : kTestDeviceElements) load(f);
        else
            for (const char* f : kSystemDeviceElements) load(f);
    });
}

PluginWarmUp::~PluginWarmUp() {
    if (worker_.joinable()) worker_.join();
}

}  // namespace media
