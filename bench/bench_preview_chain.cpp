// The preview renderer's work per frame, without a window or a live source: the same camera
// frames, made once and held in memory, go through the renderer's chain as fast as it takes
// them, and the CPU it used is divided by the frames.
//
//   bench_preview_chain [--camera MJPG|YUY2] [--size WxH] [--frames N] [--rounds N]
//
// The chains, each to 369x265 BGRx (the video window's area at scale 1):
//   vizora  the renderer's elements as media/graph/video_window.cpp makes them: its JPEG
//           decoder at a fraction of the frame's size, then videoconvertscale and videoconvert,
//           the conversion in the first or the second as previewConvertsWhileScaling says;
//   naive   jpegdec at full size (for an MJPG camera), videoscale, videoconvert;
//   floor   for an MJPG camera, jpegdec alone at full size (what any full decode costs); for
//           a raw camera, the frames pushed to the sink untouched.
// Rounds alternate the chains, the order reversed every other round.

#include "bench_frames.h"
#include "bench_support.h"

#include "graph/preview_jpeg_decoder.h"
#include "graph/video_window.h"

#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>

namespace {

constexpr const char* kPreviewCaps = "video/x-raw,format=BGRx,width=369,height=265,pixel-aspect-ratio=1/1";

// CPU seconds the chain used for the frames, or a negative number on failure.
double runChain(const std::string& chain, GstCaps* caps, const std::vector<media::GstPtr<GstBuffer>>& frames) {
    std::string launch = "appsrc name=in format=time max-bytes=0 block=true ! ";
    const bool ours = chain == "vizora" || chain == "decoder";
    if (chain == "naive") launch += std::string(gst_structure_has_name(gst_caps_get_structure(caps, 0), "image/jpeg") ? "jpegdec ! " : "") +
                                    "videoscale add-borders=false ! videoconvert ! " + kPreviewCaps + " ! ";
    else if (ours) {
        const GstStructure* s = gst_caps_get_structure(caps, 0);
        int height = 0;
        gst_structure_get_int(s, "height", &height);
        int width = 0;
        gst_structure_get_int(s, "width", &width);
        const bool raw = gst_structure_has_name(s, "video/x-raw");
        // As the graph builder does: jpegdec in front of a JPEG the renderer does not take.
        if (!raw && (width < 2 * 369 - 1 || height < 2 * 265 - 1)) launch += "jpegdec ! ";
        launch += std::string("identity name=decoder ! videoconvertscale add-borders=false chroma-mode=none ! ") +
                  (raw && media::previewConvertsWhileScaling(height, 265) ? "video/x-raw,format=BGRx ! " : "") +
                  "videoconvert chroma-mode=none ! " + kPreviewCaps + " ! ";
    }
    else if (chain == "decoder") launch += "identity name=decoder ! ";
    else launch += gst_structure_has_name(gst_caps_get_structure(caps, 0), "image/jpeg") ? "jpegdec ! " : "";
    launch += "fakesink sync=false";
    GError* raw = nullptr;
    media::ElementPtr p = media::ElementPtr::sink(gst_parse_launch(launch.c_str(), &raw));
    media::GErrorPtr error(raw);
    if (!p || error) return -1;
    media::ElementPtr in = media::ElementPtr::adopt(gst_bin_get_by_name(GST_BIN(p.get()), "in"));
    if (ours) {  // the renderer's own decoder in the identity's place
        media::ElementPtr slot = media::ElementPtr::adopt(gst_bin_get_by_name(GST_BIN(p.get()), "decoder"));
        GstPad* peer = GST_PAD_PEER(GST_ELEMENT(slot.get())->srcpads->data);
        media::ElementPtr next = media::ElementPtr::adopt(gst_pad_get_parent_element(peer));
        media::ElementPtr before = media::ElementPtr::adopt(
            gst_pad_get_parent_element(GST_PAD_PEER(GST_ELEMENT(slot.get())->sinkpads->data)));
        gst_element_unlink_many(before.get(), slot.get(), next.get(), nullptr);
        gst_bin_remove(GST_BIN(p.get()), slot.get());
        media::ElementPtr decoder = media::makePreviewJpegDecoder(369, 265);
        gst_bin_add(GST_BIN(p.get()), decoder.get());
        if (!gst_element_link_many(before.get(), decoder.get(), next.get(), nullptr)) return -1;
    }
    g_object_set(in.get(), "caps", caps, nullptr);
    media::BusPtr bus = media::BusPtr::adopt(gst_element_get_bus(p.get()));
    gst_element_set_state(p.get(), GST_STATE_PLAYING);
    const double cpu0 = bench::cpuSelf();
    for (size_t i = 0; i < frames.size(); ++i) {
        GstBuffer* b = gst_buffer_copy(frames[i].get());  // metadata only: the memory is shared
        GST_BUFFER_PTS(b) = i * GST_SECOND / 30;
        gst_app_src_push_buffer(GST_APP_SRC(in.get()), b);
    }
    gst_app_src_end_of_stream(GST_APP_SRC(in.get()));
    media::MessagePtr msg = media::MessagePtr::adopt(
        gst_bus_timed_pop_filtered(bus.get(), 60 * GST_SECOND, GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR)));
    const double cpu = bench::cpuSelf() - cpu0;
    gst_element_set_state(p.get(), GST_STATE_NULL);
    return msg && GST_MESSAGE_TYPE(msg.get()) == GST_MESSAGE_EOS ? cpu : -1;
}

}  // namespace

int main(int argc, char** argv) {
    gst_init(&argc, &argv);
    std::string camera = "MJPG", size = "1280x720";
    int count = 300, rounds = 5;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string a = argv[i];
        if (a == "--camera") camera = argv[i + 1];
        else if (a == "--size") size = argv[i + 1];
        else if (a == "--frames") count = std::max(1, std::atoi(argv[i + 1]));
        else if (a == "--rounds") rounds = std::max(1, std::atoi(argv[i + 1]));
    }
    media::CapsPtr caps;
    const auto frames = bench::makeFrames(camera, size, count, caps);
    if (frames.empty()) {
        std::fprintf(stderr, "bench_preview_chain: no frames made\n");
        return 1;
    }
    std::printf("bench_preview_chain: %s %s, %zu frames in memory, %d rounds\n", camera.c_str(), size.c_str(), frames.size(), rounds);
    std::vector<std::string> chains = {"vizora", "naive", "floor", "decoder"};
    std::map<std::string, std::vector<double>> perFrame;
    for (int r = 0; r < rounds; ++r) {
        std::vector<std::string> order = chains;
        if (r % 2) std::reverse(order.begin(), order.end());
        for (const auto& c : order) {
            const double cpu = runChain(c, caps.get(), frames);
            if (cpu < 0) std::printf("  %s failed\n", c.c_str());
            else perFrame[c].push_back(cpu / double(frames.size()) * 1000);
        }
    }
    for (const auto& c : chains)
        std::printf("%-7s %s ms of CPU a frame (%s s/s at 30 fps)\n", c.c_str(), bench::medianAndRange(perFrame[c], "%.3f").c_str(),
                    perFrame[c].empty() ? "-" : (std::to_string(bench::median(perFrame[c]) * 30 / 1000)).substr(0, 5).c_str());
    return 0;
}
