#pragma once
// The device and compressor catalogues as the window lists them, and finding an entry by the
// number or the name a user gives on the command line.

#include "devices/media_kind.h"
#include "devices/sys_dev_enum.h"
#include "graph/lists.h"

#include <memory>
#include <string>
#include <vector>

namespace record {

class Catalogues {
public:
    // Each read on first use: listing the compressors waits for their test recordings.
    media::TSysDevEnum& devices(media::MediaKind kind);
    media::TSysDevEnum& compressors(media::MediaKind kind);
    media::TSysDevEnum& videoDevices() { return devices(media::MediaKind::Video); }
    media::TSysDevEnum& audioDevices() { return devices(media::MediaKind::Audio); }
    media::TSysDevEnum& videoCompressors() { return compressors(media::MediaKind::Video); }
    media::TSysDevEnum& audioCompressors() { return compressors(media::MediaKind::Audio); }

private:
    std::unique_ptr<media::TSysDevEnum> devices_[2], compressors_[2];  // by MediaKind
};

// The position of the entry that `text` names: a number from 0, or a name as listed (exact,
// else ignoring case, when one entry matches). UsageError names `option` and what is allowed,
// quoting the argument as `written` when it was given with a prefix `text` no longer has.
int findEntry(const media::TSysDevEnum& catalogue, const std::string& text, const std::string& option, const std::string& kind,
              const std::string& listOption, const std::string& written = {});

// The GStreamer factory of compressor i ("jpegenc"), from its moniker.
std::string compressorFactory(media::TSysDevEnum& compressors, int i);
// As findEntry, also matching the factory name.
int findCompressor(media::TSysDevEnum& compressors, const std::string& text, const std::string& option, const std::string& kind);

// What the window's lists show for a bound video device: the formats of its first pin.
struct VideoDevice {
    media::FilterPtr instance;
    media::TEnumMediaType formats;
};
VideoDevice readVideoDevice(const media::FilterPtr& instance);

// For a bound audio device: the formats of its last output pin, and its input pins as lines,
// with the last one that reports itself enabled as the line chosen by default.
struct AudioDevice {
    media::FilterPtr instance;
    media::TEnumMediaType formats;
    std::vector<std::string> lines;
    std::vector<bool> enabled;
    int enabledLine = -1;
};
AudioDevice readAudioDevice(const media::FilterPtr& instance);

}  // namespace record
