// The start-up work done ahead of the window, in a process of its own (GStreamer not yet
// initialised, as at the program's start).
#include "startup_preparation.h"

#include "gst/ptr.h"

#include <fontconfig/fontconfig.h>
#include <gst/gst.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

namespace {

bool pluginOfFactoryLoaded(const char* factoryName) {
    auto factory = media::GstPtr<GstElementFactory>::adopt(gst_element_factory_find(factoryName));
    if (!factory) return false;
    auto plugin = media::GstPtr<GstPlugin>::adopt(gst_plugin_feature_get_plugin(GST_PLUGIN_FEATURE(factory.get())));
    return plugin && gst_plugin_is_loaded(plugin.get());
}

std::vector<std::string> environment() {
    std::vector<std::string> out;
    for (char** e = environ; *e; ++e) out.emplace_back(*e);
    return out;
}

// Without the window's font database, which releases fontconfig's configuration as it goes,
// each test releases it itself.
class StartupPreparation : public ::testing::Test {
protected:
    void TearDown() override { FcFini(); }
};

}  // namespace

TEST_F(StartupPreparation, initialisesGStreamer_andLoadsThePreviewRenderersPlugins) {
    ASSERT_FALSE(gst_is_initialized());
    app::StartupPreparation preparation;
    preparation.waitForFonts();
    preparation.wait();
    ASSERT_TRUE(gst_is_initialized());
    for (const char* factory : {"queue", "tee", "capsfilter", "videoscale", "videoconvert", "appsink"})
        EXPECT_TRUE(pluginOfFactoryLoaded(factory)) << factory;
    // Only what the renderer needs is loaded ahead.
    EXPECT_FALSE(pluginOfFactoryLoaded("avimux"));
}

// The application object takes the id out as it starts; at the end of the environment its
// going moves no other variable a preparation thread may be reading.
TEST_F(StartupPreparation, startUpNoticeId_keepsItsValue_atTheEndOfTheEnvironment) {
    setenv("DESKTOP_STARTUP_ID", "vizora-test_TIME42", 1);
    setenv("VIZORA_AFTER_THE_ID", "1", 1);
    std::vector<std::string> before = environment();
    {
        app::StartupPreparation preparation;
        preparation.wait();
    }
    const std::vector<std::string> after = environment();
    ASSERT_FALSE(after.empty());
    EXPECT_EQ(after.back(), "DESKTOP_STARTUP_ID=vizora-test_TIME42");
    std::erase(before, "DESKTOP_STARTUP_ID=vizora-test_TIME42");
    EXPECT_EQ(std::vector<std::string>(after.begin(), after.end() - 1), before);
}
