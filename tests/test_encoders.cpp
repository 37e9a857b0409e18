// The compressor catalogues: which encoders they list, what binding an entry gives, and how a
// setting made for an encoder reaches its later instances.
#include "avi_probe.h"
#include "devices/device_provider.h"
#include "devices/encoder_provider.h"
#include "devices/encoder_settings.h"
#include "devices/sys_dev_enum.h"
#include "gst/pads.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>

using namespace media;

namespace {

// The lookup returns an owned reference or null, and the temporary wrapper releases it at the end
// of the expression. A hit means only that the factory is registered, not that the encoder works.
bool factoryPresent(const char* name) { return GstPtr<GstElementFactory>::adopt(gst_element_factory_find(name)).get() != nullptr; }

// Compares the moniker's text, not the friendly name, so a check does not depend on how an encoder
// is titled.
bool listed(const std::vector<DeviceEntry>& entries, const std::string& moniker) {
    for (const auto& e : entries)
        if (monikerToString(e.moniker) == moniker) return true;
    return false;
}

// The listed compressors, each with its moniker.
std::vector<std::string> namesWithMonikers(const std::vector<DeviceEntry>& entries) {
    std::vector<std::string> out;
    for (const auto& e : entries) out.push_back(e.friendlyName + " <" + monikerToString(e.moniker) + ">");
    return out;
}

// Whether the compressor's input pin takes `caps`, by what its pad answers a caps query.
bool inputTakes(const FilterPtr& filter, const char* caps) {
    // Pin 0 is the input pin, which the recording test below asserts. The null filter asks the pad
    // for all it can take, and the query returns a new reference, hence the adoption.
    CapsPtr accepted = CapsPtr::adopt(gst_pad_query_caps(filter->EnumPins().at(0)->pad(), nullptr));
    CapsPtr wanted = CapsPtr::adopt(gst_caps_from_string(caps));
    // An overlap is enough: caps that name only a format leave size and rate open, so they match
    // an input that limits those.
    return accepted && gst_caps_can_intersect(accepted.get(), wanted.get());
}

// Records a few frames, or a moment of sound, from a test source through the compressor's pins
// into an AVI file; true when the stream reached its end without error.
bool recordThrough(const FilterPtr& filter, const std::string& path) {
    // An empty pointer fails this cast as well, so a filter that did not bind gives false here and
    // is not dereferenced below.
    if (!dynamic_cast<EncoderFilter*>(filter.get())) return false;
    // The buffer counts make the sources finite. After the last buffer the source itself sends end
    // of stream, which the wait below depends on.
    std::string source = filter->role() == FilterRole::VideoEncoder
                             ? "videotestsrc num-buffers=5 ! video/x-raw,width=320,height=240,framerate=30/1 ! videoconvert"
                             : "audiotestsrc num-buffers=20 ! audioconvert ! audioresample";
    // As the capture graph builder does: a 4:2:0 caps filter before a video compressor whose
    // input takes I420, since left to itself videoconvert would hand it 4:4:4.
    if (filter->role() == FilterRole::VideoEncoder && inputTakes(filter, "video/x-raw,format=I420"))
        source += " ! capsfilter caps=video/x-raw,format=I420";
    GError* error = nullptr;
    // TRUE gives the bin ghost pads for what is left unlinked inside, so the last element's output
    // becomes the bin's "src" pad used below.
    ElementPtr src = ElementPtr::sink(gst_parse_bin_from_description(source.c_str(), TRUE, &error));
    GErrorPtr owned(error);
    ElementPtr mux = makeElement("avimux");
    ElementPtr sink = makeElement("filesink");
    if (!src || !mux || !sink) return false;
    g_object_set(sink.get(), "location", path.c_str(), nullptr);

    ElementPtr pipeline = ElementPtr::sink(gst_pipeline_new(nullptr));
    // The elements must share a parent before they are linked, as GStreamer refuses links across
    // separate hierarchies. The pipeline takes its own references, so the local pointers stay
    // valid.
    for (GstElement* e : {src.get(), filter->element(), mux.get(), sink.get()}) gst_bin_add(GST_BIN(pipeline.get()), e);
    PadPtr srcPad = staticPad(src.get(), "src");
    const auto& pins = filter->EnumPins();
    // The input is linked through the pin's own pad, so the pin is tested along with the encoder
    // behind it. The muxer has no such fixed input: gst_element_link requests a pad that fits the
    // encoder's output.
    if (gst_pad_link(srcPad.get(), pins.at(0)->pad()) != GST_PAD_LINK_OK) return false;
    if (!gst_element_link(filter->element(), mux.get()) || !gst_element_link(mux.get(), sink.get())) return false;

    gst_element_set_state(pipeline.get(), GST_STATE_PLAYING);
    BusPtr bus = BusPtr::adopt(gst_element_get_bus(pipeline.get()));
    // Waits on the bus without a main loop. After five seconds without either message the result
    // is null, which counts as failure.
    MessagePtr msg = MessagePtr::adopt(gst_bus_timed_pop_filtered(bus.get(), 5 * GST_SECOND, GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR)));
    // A pipeline must be back in the NULL state before its last reference goes. This also closes
    // the file, so the caller can probe it at once.
    gst_element_set_state(pipeline.get(), GST_STATE_NULL);
    return msg && GST_MESSAGE_TYPE(msg.get()) == GST_MESSAGE_EOS;
}

// The cast to a reference throws for a filter that is not an encoder, and -1 remains if the
// element has no "quality" property.
gint qualityOf(const FilterPtr& f) {
    gint q = -1;
    g_object_get(dynamic_cast<EncoderFilter&>(*f).encoderElement(), "quality", &q, nullptr);
    return q;
}

class Encoders : public ::testing::Test {
protected:
    // Remembered settings outlive the filters and are shared across the process, so they are
    // cleared on both sides of a test: neither an earlier test's settings nor this one's can leak.
    void SetUp() override { forgetEncoderSettings(); }
    void TearDown() override { forgetEncoderSettings(); }
    std::unique_ptr<DeviceProvider> provider = makeEncoderProvider();
};

}  // namespace

TEST_F(Encoders, videoCatalogue_listsJpegAndH264) {
    if (!factoryPresent("jpegenc")) GTEST_SKIP() << "jpegenc is not installed";
    auto video = provider->enumerate(CLSID_VideoCompressorCategory);
    EXPECT_TRUE(listed(video, "enc:video:jpegenc")) << ::testing::PrintToString(namesWithMonikers(video));
    if (factoryPresent("x264enc")) {
        EXPECT_TRUE(listed(video, "enc:video:x264enc")) << ::testing::PrintToString(namesWithMonikers(video));
    }
    // An audio encoder's factory under the video prefix: it must not turn up in this category.
    EXPECT_FALSE(listed(video, "enc:video:lamemp3enc"));
}

TEST_F(Encoders, audioCatalogue_listsMpegLayer3) {
    if (!factoryPresent("lamemp3enc")) GTEST_SKIP() << "lamemp3enc is not installed";
    auto audio = provider->enumerate(CLSID_AudioCompressorCategory);
    EXPECT_TRUE(listed(audio, monikerToString(mpegLayer3Moniker()))) << ::testing::PrintToString(namesWithMonikers(audio));
    EXPECT_FALSE(listed(audio, "enc:audio:jpegenc"));
}

TEST_F(Encoders, otherCategories_areEmpty) {
    EXPECT_TRUE(provider->enumerate(CLSID_VideoInputDeviceCategory).empty());
    EXPECT_TRUE(provider->enumerate(CLSID_AudioInputDeviceCategory).empty());
}

TEST_F(Encoders, everyListedEncoder_recordsAPlayableAviThroughItsPins) {
    std::string dir = testsupport::tempDir();
    for (const GUID* category : {&CLSID_VideoCompressorCategory, &CLSID_AudioCompressorCategory}) {
        const bool video = *category == CLSID_VideoCompressorCategory;
        for (const auto& entry : provider->enumerate(*category)) {
            SCOPED_TRACE(monikerToString(entry.moniker));
            FilterPtr f = provider->bind(entry.moniker);
            ASSERT_TRUE(f);
            EXPECT_EQ(f->role(), video ? FilterRole::VideoEncoder : FilterRole::AudioEncoder);
            ASSERT_EQ(f->EnumPins().size(), 2u);
            EXPECT_EQ(f->EnumPins()[0]->name(), "In");
            EXPECT_EQ(f->EnumPins()[0]->direction(), PINDIR_INPUT);
            EXPECT_EQ(f->EnumPins()[1]->name(), "Out");
            EXPECT_EQ(f->EnumPins()[1]->direction(), PINDIR_OUTPUT);
            // The kind is part of the name, so encoders of different kinds do not overwrite each
            // other's recording.
            std::string path = dir + "/" + f->kind() + ".avi";
            ASSERT_TRUE(recordThrough(f, path));
            const auto file = testsupport::probeAvi(path);
            ASSERT_TRUE(file.ok) << file.error;
            // Only one muxer input was linked, so exactly one stream may appear in the file.
            ASSERT_EQ(file.streams.size(), 1u);
            EXPECT_EQ(file.streams[0].type, video ? "video" : "audio");
        }
    }
}

TEST_F(Encoders, getBaseFilter_samePositionTwice_givesDistinctFilters) {
    TSysDevEnum compressors(CLSID_VideoCompressorCategory);
    if (compressors.CountFilters() == 0) GTEST_SKIP() << "no video compressor here";
    // Tries both ends of the list; with a single compressor both positions are 0.
    for (int i : {0, compressors.CountFilters() - 1}) {
        FilterPtr a = compressors.GetBaseFilter(i);
        FilterPtr b = compressors.GetBaseFilter(i);
        ASSERT_TRUE(a && b);
        EXPECT_NE(a, b);
        // Separate wrappers are not enough: a GStreamer element can have only one parent, so two
        // graphs need two elements.
        EXPECT_NE(a->element(), b->element());
        EXPECT_EQ(a->kind(), b->kind());
    }
    // The count is one past the last valid position and must give an empty pointer.
    EXPECT_FALSE(compressors.GetBaseFilter(compressors.CountFilters()));
}

TEST_F(Encoders, twoReadings_giveTheSameOrder) {
    for (const GUID* category : {&CLSID_VideoCompressorCategory, &CLSID_AudioCompressorCategory}) {
        auto first = namesWithMonikers(provider->enumerate(*category));
        EXPECT_EQ(first, namesWithMonikers(provider->enumerate(*category)));
        // A new provider must agree too, so the order cannot rest on something the first one had
        // stored.
        EXPECT_EQ(first, namesWithMonikers(makeEncoderProvider()->enumerate(*category)));
    }
}

// Two encoders of one long name (libav's AC-3 pair) would be two equal lines in a list.
TEST_F(Encoders, everyListedName_isDistinct) {
    for (const GUID* category : {&CLSID_VideoCompressorCategory, &CLSID_AudioCompressorCategory}) {
        std::map<std::string, int> seen;
        for (const auto& e : provider->enumerate(*category)) ++seen[e.friendlyName];
        for (const auto& [name, count] : seen) EXPECT_EQ(count, 1) << name;
    }
}

TEST_F(Encoders, unlistedOrForeignMonikers_doNotBind) {
    EXPECT_FALSE(provider->bind(monikerFromString("enc:video:no-such-encoder")));
    // The factory may well exist, but binding must also respect the category in the moniker.
    EXPECT_FALSE(provider->bind(monikerFromString("enc:audio:jpegenc")));  // a video encoder
    EXPECT_FALSE(provider->owns(monikerFromString("test:camera:0")));
    EXPECT_TRUE(provider->owns(mpegLayer3Moniker()));
}

TEST_F(Encoders, rememberedSetting_reachesEveryLaterInstance) {
    const Moniker jpeg = monikerFromString("enc:video:jpegenc");
    FilterPtr configured = provider->bind(jpeg);
    if (!configured) GTEST_SKIP() << "jpegenc is not listed";
    // Read from the element instead of written here, so the test does not depend on the plugin's
    // default.
    const gint defaultQuality = qualityOf(configured);
    g_object_set(dynamic_cast<EncoderFilter&>(*configured).encoderElement(), "quality", 42, nullptr);
    EXPECT_EQ(qualityOf(provider->bind(jpeg)), defaultQuality);  // not remembered yet

    rememberEncoderSettings(dynamic_cast<EncoderFilter&>(*configured).encoderElement());
    // With the configured filter released, the 42 below can only come from what was remembered.
    configured.reset();
    EXPECT_EQ(qualityOf(provider->bind(jpeg)), 42);
    // Asked twice because handing the setting to one instance must not use it up.
    EXPECT_EQ(qualityOf(provider->bind(jpeg)), 42);

    forgetEncoderSettings();
    EXPECT_EQ(qualityOf(provider->bind(jpeg)), defaultQuality);
}

TEST_F(Encoders, compressDialogs_withoutPresenter_showNothing) {
    FilterPtr f = provider->bind(monikerFromString("enc:video:jpegenc"));
    if (!f) GTEST_SKIP() << "jpegenc is not listed";
    setCompressDialogPresenter(nullptr);
    auto dialogs = queryInterface<IAMVfwCompressDialogs>(f);
    ASSERT_TRUE(dialogs);
    // The two queries ask whether a dialog exists and answer without a presenter; only the request
    // to show one fails. S_FALSE is itself a success code, so the exact values are compared.
    EXPECT_EQ(dialogs->ShowDialog(VfwCompressDialog_QueryConfig, nullptr), S_OK);
    EXPECT_EQ(dialogs->ShowDialog(VfwCompressDialog_Config, nullptr), E_FAIL);
    EXPECT_EQ(dialogs->ShowDialog(VfwCompressDialog_QueryAbout, nullptr), S_FALSE);
}
