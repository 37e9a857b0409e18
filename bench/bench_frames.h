#pragma once
// The test camera's frames made once and held in memory, for benchmarks that time one part of
// a graph on the same frames: the SMPTE pattern scrolled 2 pixels a frame, as YUY2 or as the
// JPEG images of I420 pictures an MJPG test camera delivers.

#include "gst/ptr.h"

#include <gst/app/gstappsink.h>
#include <gst/gst.h>

#include <string>
#include <vector>

namespace bench {

inline std::vector<media::GstPtr<GstBuffer>> makeFrames(const std::string& camera, const std::string& size, int count,
                                                        media::CapsPtr& caps, int fps = 30) {
    const std::string w = size.substr(0, size.find('x')), h = size.substr(size.find('x') + 1);
    const bool mjpg = camera == "MJPG";
    const std::string launch = "videotestsrc pattern=smpte horizontal-speed=2 num-buffers=" + std::to_string(count) +
                               " ! video/x-raw,format=" + (mjpg ? "I420" : "YUY2") + ",width=" + w + ",height=" + h +
                               ",framerate=" + std::to_string(fps) + "/1" + (mjpg ? " ! jpegenc" : "") +
                               " ! appsink name=out sync=false max-buffers=0";
    GError* raw = nullptr;
    media::ElementPtr p = media::ElementPtr::sink(gst_parse_launch(launch.c_str(), &raw));
    media::GErrorPtr error(raw);
    std::vector<media::GstPtr<GstBuffer>> frames;
    if (!p || error) return frames;
    media::ElementPtr out = media::ElementPtr::adopt(gst_bin_get_by_name(GST_BIN(p.get()), "out"));
    gst_element_set_state(p.get(), GST_STATE_PLAYING);
    while (media::SamplePtr s = media::SamplePtr::adopt(gst_app_sink_pull_sample(GST_APP_SINK(out.get())))) {
        if (!caps) caps = media::CapsPtr::ref(gst_sample_get_caps(s.get()));
        frames.push_back(media::GstPtr<GstBuffer>::ref(gst_sample_get_buffer(s.get())));
    }
    gst_element_set_state(p.get(), GST_STATE_NULL);
    return frames;
}

}  // namespace bench
