#include "devices/encoder_catalogue.h"

#include "devices/encoder_settings.h"
#include "devices/encoder_verdict_cache.h"
#include "graph/filter.h"
#include "gst/elements.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <future>
#include <map>
#include <mutex>
#include <thread>

GST_DEBUG_CATEGORY_STATIC(vizora_encoders);
#define GST_CAT_DEFAULT vizora_encoders

namespace media {
namespace {

// One test recording may take this long; an encoder slower than that cannot keep up anyway.
constexpr GstClockTime kTestTimeout = 1500 * GST_MSECOND;

struct Candidate {
    EncoderInfo info;
    guint rank = 0;
    std::string verdictKey;  // empty: the verdict cannot be kept
};

bool contains(const char* haystack, const char* needle) { return haystack && std::strstr(haystack, needle); }

// Encoders that need hardware or fail to negotiate into avimux whatever they are given: leaving
// them out saves their test's time.
bool knownNotToRun(GstElementFactory* f) {
    const char* name = gst_plugin_feature_get_name(GST_PLUGIN_FEATURE(f));
    static const char* const hardwarePlugins[] = {"va", "vaapi", "nvcodec", "nvenc", "qsv", "msdk", "amfcodec", "omx", "v4l2codecs", "video4linux2"};
    const char* plugin = gst_plugin_feature_get_plugin_name(GST_PLUGIN_FEATURE(f));
    for (const char* p : hardwarePlugins)
        if (plugin && std::strcmp(plugin, p) == 0) return true;
    static const char* const names[] = {"mpeg2enc", "avenc_mpeg1video", "avenc_mpeg2video"};
    for (const char* n : names)
        if (std::strcmp(name, n) == 0) return true;
    return contains(name, "_omx") || g_str_has_prefix(name, "vaapi") || g_str_has_prefix(name, "nv") ||
           (g_str_has_prefix(name, "v4l2") && g_str_has_suffix(name, "enc"));
}

CapsPtr templateCaps(GstElementFactory* f, GstPadDirection dir, const char* name = nullptr) {
    CapsPtr all = CapsPtr::adopt(gst_caps_new_empty());
    for (const GList* l = gst_element_factory_get_static_pad_templates(f); l; l = l->next) {
        auto* t = static_cast<GstStaticPadTemplate*>(l->data);
        if (t->direction != dir || (name && std::strcmp(t->name_template, name) != 0)) continue;
        all = CapsPtr::adopt(gst_caps_merge(all.release(), gst_static_pad_template_get_caps(t)));
    }
    return all;
}

std::vector<Candidate> findCandidates() {
    std::vector<Candidate> out;
    GstElementFactory* mux = gst_element_factory_find("avimux");
    if (!mux) return out;
    auto muxFactory = GstPtr<GstElementFactory>::adopt(mux);
    CapsPtr muxVideo = templateCaps(mux, GST_PAD_SINK, "video_%u");
    CapsPtr muxAudio = templateCaps(mux, GST_PAD_SINK, "audio_%u");

    GList* factories = gst_element_factory_list_get_elements(GST_ELEMENT_FACTORY_TYPE_ENCODER, GST_RANK_NONE);
    for (GList* l = factories; l; l = l->next) {
        auto* f = GST_ELEMENT_FACTORY(l->data);
        const char* klass = gst_element_factory_get_metadata(f, GST_ELEMENT_METADATA_KLASS);
        if (!contains(klass, "Encoder") || knownNotToRun(f)) continue;
        bool video = contains(klass, "Video") || contains(klass, "Image");
        bool audio = contains(klass, "Audio");
        if (video == audio) continue;  // neither, or a muxing/multi-stream element
        CapsPtr src = templateCaps(f, GST_PAD_SRC);
        if (!gst_caps_can_intersect(src.get(), (video ? muxVideo : muxAudio).get())) continue;
        Candidate c;
        c.info.factory = gst_plugin_feature_get_name(GST_PLUGIN_FEATURE(f));
        const char* longName = gst_element_factory_get_metadata(f, GST_ELEMENT_METADATA_LONGNAME);
        c.info.longName = longName ? longName : c.info.factory;
        c.info.kind = video ? EncoderKind::Video : EncoderKind::Audio;
        c.rank = gst_plugin_feature_get_rank(GST_PLUGIN_FEATURE(f));
        c.verdictKey = encoderVerdictKey(f, video);
        out.push_back(std::move(c));
    }
    gst_plugin_feature_list_free(factories);
    return out;
}

bool encoderTakes(GstElement* encoder, const char* caps) {
    PadPtr sink = staticPad(encoder, "sink");
    if (!sink) return false;
    CapsPtr accepted = CapsPtr::adopt(gst_pad_get_pad_template_caps(sink.get()));
    CapsPtr wanted = CapsPtr::adopt(gst_caps_from_string(caps));
    return gst_caps_can_intersect(accepted.get(), wanted.get());
}

// OpenH264 keeps no frames back, yet answers the drain that end of stream asks of it with an
// error line of its own on standard error ("cmInitParaError"), which every first start would
// then print. Its test recording ends once the multiplexer has taken its frames, without end of
// stream; the others run to the end of their stream, which also brings out frames held back.
bool endsWithoutDrain(const EncoderInfo& info) { return info.factory == "openh264enc"; }

constexpr int kTestFrames = 2;
constexpr const char* kFramesMuxed = "vizora-test-frames-muxed";

// What came out of the encoder, and (for a recording without end of stream) the message that
// says the multiplexer has written the frames after it.
struct TestOutput {
    std::atomic<int> encoded{0};
    GstElement* pipeline = nullptr;  // borrowed: the pipeline outlives its probes
    bool announce = false;
    std::atomic<bool> announced{false};
};

GstPadProbeReturn countEncoded(GstPad*, GstPadProbeInfo*, gpointer data) {
    ++static_cast<TestOutput*>(data)->encoded;
    return GST_PAD_PROBE_OK;
}

GstPadProbeReturn watchMuxed(GstPad*, GstPadProbeInfo*, gpointer data) {
    auto* out = static_cast<TestOutput*>(data);
    if (out->announce && out->encoded >= kTestFrames && !out->announced.exchange(true))
        gst_element_post_message(out->pipeline, gst_message_new_application(GST_OBJECT(out->pipeline),
                                                                            gst_structure_new_empty(kFramesMuxed)));
    return GST_PAD_PROBE_OK;
}

// Records two 320x240 frames (or a fifth of a second of sound) through the encoder, in the bin
// the compressor filter uses, into avimux. Encoders bound to particular frame sizes (DV, plain
// H.263) fail it: the graph puts no scaler before a compressor, so they would fail on most
// cameras too.
bool testRecording(const EncoderInfo& info) {
    ElementPtr encoder = makeElement(info.factory.c_str());
    if (!encoder) return false;
    applyRecordingDefaults(encoder.get());
    ElementPtr bin = makeEncoderBin(encoder);
    if (!bin) return false;

    const bool withoutDrain = endsWithoutDrain(info);
    std::vector<ElementPtr> chain;
    if (info.kind == EncoderKind::Video) {
        ElementPtr src = makeElement("videotestsrc");
        if (src && !withoutDrain) g_object_set(src.get(), "num-buffers", kTestFrames, nullptr);
        chain = {src, capsFilter("video/x-raw,width=320,height=240,framerate=30/1"), makeElement("videoconvert")};
        if (encoderTakes(encoder.get(), "video/x-raw,format=I420")) chain.push_back(capsFilter("video/x-raw,format=I420"));
    } else {
        ElementPtr src = makeElement("audiotestsrc");
        if (src) g_object_set(src.get(), "num-buffers", 8, nullptr);
        chain = {src, makeElement("audioconvert"), makeElement("audioresample")};
    }
    ElementPtr mux = makeElement("avimux");
    chain.push_back(bin);
    chain.push_back(mux);
    chain.push_back(makeElement("fakesink"));

    // Some encoders reach end of stream without having produced anything: count what comes out.
    ElementPtr pipeline = ElementPtr::sink(gst_pipeline_new(nullptr));
    TestOutput output;
    output.pipeline = pipeline.get();
    output.announce = withoutDrain;
    PadPtr out = staticPad(bin.get(), "src");
    gst_pad_add_probe(out.get(), GST_PAD_PROBE_TYPE_BUFFER, countEncoded, &output, nullptr);
    PadPtr muxed = mux ? staticPad(mux.get(), "src") : PadPtr();
    if (muxed) gst_pad_add_probe(muxed.get(), GST_PAD_PROBE_TYPE_BUFFER, watchMuxed, &output, nullptr);

    bool ok = addChain(GST_BIN(pipeline.get()), chain) &&
              gst_element_set_state(pipeline.get(), GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE;
    if (ok) {
        BusPtr bus = BusPtr::adopt(gst_element_get_bus(pipeline.get()));
        const auto ends = GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR | GST_MESSAGE_APPLICATION);
        MessagePtr msg = MessagePtr::adopt(gst_bus_timed_pop_filtered(bus.get(), kTestTimeout, ends));
        ok = msg && GST_MESSAGE_TYPE(msg.get()) != GST_MESSAGE_ERROR;
    }
    gst_element_set_state(pipeline.get(), GST_STATE_NULL);
    ok = ok && output.encoded > 0;
    GST_INFO("test recording through %s: %s", info.factory.c_str(), ok ? "passed" : "failed");
    return ok;
}

// Some plugins give two encoders the same long name (libav's AC-3 encoder and its fixed-point
// twin): a list with two equal entries leaves the user guessing, so each of them carries its
// element's name as well.
void nameEveryEntryDistinctly(std::vector<EncoderInfo>& list) {
    std::map<std::string, int> uses;
    for (const EncoderInfo& e : list) ++uses[e.longName];
    for (EncoderInfo& e : list)
        if (uses[e.longName] > 1) e.longName += " (" + e.factory + ")";
}

EncoderProbeResult probe(const std::string& cachePath) {
    std::vector<Candidate> candidates = findCandidates();
    const EncoderVerdicts cached = cachePath.empty() ? EncoderVerdicts{} : loadEncoderVerdicts(cachePath);
    std::vector<char> passed(candidates.size(), 0);
    std::vector<size_t> toTest;
    for (size_t i = 0; i < candidates.size(); ++i) {
        auto it = candidates[i].verdictKey.empty() ? cached.end() : cached.find(candidates[i].verdictKey);
        if (it != cached.end()) passed[i] = it->second;
        else toTest.push_back(i);
    }

    std::atomic<size_t> next{0};
    auto work = [&] {
        for (size_t n; (n = next++) < toTest.size();) passed[toTest[n]] = testRecording(candidates[toTest[n]].info);
    };
    size_t threads = std::clamp<size_t>(std::thread::hardware_concurrency(), 2, 16);
    threads = std::min(threads, toTest.size());
    std::vector<std::thread> pool;
    for (size_t t = 0; t < threads; ++t) pool.emplace_back(work);
    for (auto& t : pool) t.join();

    EncoderProbeResult out;
    out.tested = toTest.size();
    out.fromCache = candidates.size() - toTest.size();
    // Rewritten when anything was tested or an encoder is gone: the file then holds exactly
    // the encoders this machine has now.
    EncoderVerdicts now;
    for (size_t i = 0; i < candidates.size(); ++i)
        if (!candidates[i].verdictKey.empty()) now[candidates[i].verdictKey] = passed[i];
    if (!cachePath.empty() && now != cached && !saveEncoderVerdicts(cachePath, now))
        GST_WARNING("the compressor test's verdicts could not be kept in %s", cachePath.c_str());

    std::vector<Candidate> runnable;
    for (size_t i = 0; i < candidates.size(); ++i)
        if (passed[i]) runnable.push_back(std::move(candidates[i]));
    std::sort(runnable.begin(), runnable.end(), [](const Candidate& a, const Candidate& b) {
        if (a.rank != b.rank) return a.rank > b.rank;
        if (a.info.longName != b.info.longName) return a.info.longName < b.info.longName;
        return a.info.factory < b.info.factory;
    });
    for (auto& c : runnable) (c.info.kind == EncoderKind::Video ? out.video : out.audio).push_back(std::move(c.info));
    nameEveryEntryDistinctly(out.video);
    nameEveryEntryDistinctly(out.audio);
    return out;
}

std::shared_future<EncoderProbeResult>& probeResult() {
    static std::shared_future<EncoderProbeResult> result;
    return result;
}

std::once_flag probeStarted;

void initDebugCategory() {
    static std::once_flag done;
    std::call_once(done, [] { GST_DEBUG_CATEGORY_INIT(vizora_encoders, "vizora-encoders", 0, "Vizora's compressor catalogues"); });
}

}  // namespace

EncoderProbeResult probeEncoders(const std::string& cachePath) {
    initDebugCategory();
    return probe(cachePath);
}

void startEncoderProbe() {
    std::call_once(probeStarted, [] {
        initDebugCategory();
        probeResult() = std::async(std::launch::async, probe, defaultEncoderVerdictPath()).share();
    });
}

void waitForEncoderProbe() {
    if (probeResult().valid()) probeResult().wait();
}

const std::vector<EncoderInfo>& runnableEncoders(EncoderKind kind) {
    startEncoderProbe();
    const EncoderProbeResult& c = probeResult().get();
    return kind == EncoderKind::Video ? c.video : c.audio;
}

void applyRecordingDefaults(GstElement* encoder) {
    // x264's own defaults (medium preset, B-frames, long look-ahead) fall behind live 720p30
    // and delay every frame; zero latency also keeps B-frames out of the AVI.
    if (factoryNameOf(encoder) == "x264enc") {
        gst_util_set_object_arg(G_OBJECT(encoder), "speed-preset", "veryfast");
        gst_util_set_object_arg(G_OBJECT(encoder), "tune", "zerolatency");
        g_object_set(encoder, "key-int-max", 60u, nullptr);
    }
}

ElementPtr makeEncoderBin(const ElementPtr& encoder) {
    ElementPtr bin = ElementPtr::sink(gst_bin_new(nullptr));
    gst_bin_add(GST_BIN(bin.get()), encoder.get());
    PadPtr sink = staticPad(encoder.get(), "sink");
    PadPtr src = staticPad(encoder.get(), "src");
    if (!sink || !src) return nullptr;
    ghostPad(bin.get(), "sink", sink.get());
    ghostPad(bin.get(), "src", src.get());
    return bin;
}

}  // namespace media
