#pragma once
// Picture or sound: the kind of a capture device or a compressor, for code that handles both
// the same way (vizora-record's lists and options, the encoder catalogue).

#include "com/guid.h"

namespace media {

enum class MediaKind { Video, Audio };

// "video", "audio": for messages.
inline const char* kindName(MediaKind kind) { return kind == MediaKind::Video ? "video" : "audio"; }
inline const GUID& captureCategory(MediaKind kind) {
    return kind == MediaKind::Video ? CLSID_VideoInputDeviceCategory : CLSID_AudioInputDeviceCategory;
}
inline const GUID& compressorCategory(MediaKind kind) {
    return kind == MediaKind::Video ? CLSID_VideoCompressorCategory : CLSID_AudioCompressorCategory;
}

}  // namespace media
