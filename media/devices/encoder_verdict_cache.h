#pragma once
// The compressor test's verdicts kept between runs, so that a start after the first one need
// not load and test-record every encoder again.
//
// A verdict is stored under a key made of what decides it: the encoder's factory and kind, the
// file, version, modification time and size of the plugin that holds it, and GStreamer's
// version. A key that differs (a plugin updated, reinstalled or touched, another GStreamer)
// finds nothing, and that encoder is tested again. The file is only a cache: deleting it costs
// one slower start and changes nothing else. It lives in the user's cache folder
// ($XDG_CACHE_HOME/vizora, else ~/.cache/vizora), folder mode 0700, file mode 0600, and is
// replaced atomically. A file that is not ours, too big or malformed in any line is ignored as
// a whole; a folder that is a link, another user's or writable by others is not used at all
// (nothing read from it or written to it), and nothing at the path is waited on.

#include <gst/gst.h>

#include <map>
#include <string>

namespace media {

// Key -> whether that encoder passed its test recording.
using EncoderVerdicts = std::map<std::string, bool>;

// The key of an encoder factory's verdict; empty when it cannot be made (the plugin's file is
// unknown or cannot be examined), and then the encoder is always tested.
std::string encoderVerdictKey(GstElementFactory* factory, bool video);

// The verdicts stored at `path`; empty when there is no usable file there.
EncoderVerdicts loadEncoderVerdicts(const std::string& path);
// Replaces the file at `path` with these verdicts (making its folder when needed); false when
// it could not be written, which only means the next start tests again.
bool saveEncoderVerdicts(const std::string& path, const EncoderVerdicts& verdicts);

// Removes the file, so that the next start tests every encoder again.
void forgetEncoderVerdicts(const std::string& path);

// Where the window's compressor catalogues keep their verdicts.
std::string defaultEncoderVerdictPath();

}  // namespace media
