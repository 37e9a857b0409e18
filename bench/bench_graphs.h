#pragma once
// The bare graphs the benchmarks compare Vizora with: what Vizora's graph holds for the test
// camera and microphone (media/devices/test/test_devices.cpp for the test camera's own
// elements, media/graph/capture_graph_builder.cpp, media/graph/video_window.cpp as it was
// before the preview's own decoder, the encoder defaults of media/devices/encoder_catalogue.cpp),
// as gst_parse_launch / gst-launch-1.0 text.

#include <string>

namespace bench {

// The video compressors' elements with the settings Vizora gives them; "none" writes the
// camera's frames as they come.
inline std::string encoderElement(const std::string& codec) {
    return codec == "jpeg" ? "jpegenc" : "x264enc speed-preset=veryfast tune=zerolatency key-int-max=60";
}

// The preview after any decoder: scaled and converted to the video window's size and painted
// by `sink` ("appsink": a plain Qt widget paints its samples; "ximagesink": drawn from its
// streaming thread into a window of its own).
inline std::string barePreviewTail(const std::string& sink) {
    if (sink == "ximagesink")
        return "videoscale ! videoconvert ! video/x-raw,width=369,height=265,pixel-aspect-ratio=1/1 ! "
               "ximagesink name=preview sync=false qos=false ";
    return "videoscale ! videoconvert ! video/x-raw,format=BGRx,width=369,height=265,pixel-aspect-ratio=1/1 ! "
           "appsink name=preview sync=false max-buffers=1 drop=true enable-last-sample=false qos=false ";
}

// The whole bare recording graph: the test camera (YUY2 or MJPG, `size` "WxH" at `fps`), its
// preview ending in `previewSink` (empty: no preview branch), the recording branch with
// `codec` ("jpeg", "x264", "none"), the test microphone, avimux and filesink to `out`.
inline std::string bareGraph(const std::string& codec, const std::string& out, const std::string& size,
                             const std::string& camera, const std::string& previewSink = "appsink", int fps = 30) {
    const std::string width = size.substr(0, size.find('x')), height = size.substr(size.find('x') + 1);
    const bool mjpg = camera == "MJPG";
    const std::string rate = ",framerate=" + std::to_string(fps) + "/1";
    const std::string dims = ",width=" + width + ",height=" + height + rate;
    // The test camera: what it produces, the rate it announces, and the format the capture chose
    // (an MJPG camera's frames are JPEG images of I420 pictures, made inside the device).
    const std::string produced = "video/x-raw,format=" + std::string(mjpg ? "I420" : "YUY2") + dims;
    const std::string caps = (mjpg ? "image/jpeg" : "video/x-raw,format=YUY2") + dims;
    std::string source = "videotestsrc is-live=true pattern=smpte horizontal-speed=2 ! " + produced + (mjpg ? " ! jpegenc" : "") +
                         " ! capssetter join=true replace=false caps=" + (mjpg ? "image/jpeg" : "video/x-raw") + rate +
                         " ! " + caps + " ! tee name=vt allow-not-linked=true ";
    std::string preview = previewSink.empty() ? std::string()
                                              : "vt. ! queue leaky=downstream max-size-buffers=2 max-size-bytes=0 max-size-time=0 ! " +
                                                    std::string(mjpg ? "jpegdec ! " : "") + barePreviewTail(previewSink);
    // The recording branch: decoded for a compressor, as it is for a raw camera; without one an
    // MJPG camera's frames go to the file as they come, a raw camera's as they are.
    std::string record = "vt. ! queue max-size-buffers=0 max-size-bytes=0 max-size-time=2000000000 ! ";
    if (codec == "none") {
        record += std::string("videorate ! ") + (mjpg ? "image/jpeg" : "video/x-raw") + rate + " ! mux.video_0 ";
    } else {
        record += std::string(mjpg ? "jpegdec ! " : "") + "videorate ! video/x-raw" + rate +
                  " ! videoconvert ! video/x-raw,format=I420 ! " + encoderElement(codec) +
                  " ! queue max-size-buffers=0 max-size-bytes=0 max-size-time=2000000000 ! mux.video_0 ";
    }
    return source + preview + record +
           "audiotestsrc is-live=true freq=440 volume=0.3 ! audio/x-raw,format=S16LE,rate=48000,channels=2,layout=interleaved ! "
           "tee allow-not-linked=true ! queue max-size-buffers=0 max-size-bytes=0 max-size-time=2000000000 ! audiorate ! "
           "mux.audio_0 "
           "avimux name=mux bigfile=true ! filesink async=false location=\"" +
           out + "\"";
}

}  // namespace bench
