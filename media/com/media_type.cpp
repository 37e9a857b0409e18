#include "com/media_type.h"

#include <gst/audio/audio.h>
#include <gst/video/video.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace media {
namespace {

struct VideoFormatInfo {
    const char* gstFormat;  // video/x-raw format, or the caps name for compressed video
    std::uint32_t fourcc;   // 0: uncompressed RGB
    GUID subtype;
    const char* name;
    std::uint16_t bits;
};

const VideoFormatInfo kVideoFormats[] = {
    {"YUY2", makeFourcc('Y', 'U', 'Y', '2'), fourccSubtype(makeFourcc('Y', 'U', 'Y', '2')), "YUY2", 16},
    {"UYVY", makeFourcc('U', 'Y', 'V', 'Y'), fourccSubtype(makeFourcc('U', 'Y', 'V', 'Y')), "UYVY", 16},
    {"YVYU", makeFourcc('Y', 'V', 'Y', 'U'), fourccSubtype(makeFourcc('Y', 'V', 'Y', 'U')), "YVYU", 16},
    {"I420", makeFourcc('I', '4', '2', '0'), fourccSubtype(makeFourcc('I', '4', '2', '0')), "I420", 12},
    {"YV12", makeFourcc('Y', 'V', '1', '2'), fourccSubtype(makeFourcc('Y', 'V', '1', '2')), "YV12", 12},
    {"NV12", makeFourcc('N', 'V', '1', '2'), fourccSubtype(makeFourcc('N', 'V', '1', '2')), "NV12", 12},
    {"GRAY8", makeFourcc('Y', '8', '0', '0'), fourccSubtype(makeFourcc('Y', '8', '0', '0')), "Y800", 8},
    {"BGR", 0, MEDIASUBTYPE_RGB24, "RGB24", 24},
    {"BGRx", 0, MEDIASUBTYPE_RGB32, "RGB32", 32},
    {"BGRA", 0, MEDIASUBTYPE_RGB32, "RGB32", 32},
    {"image/jpeg", makeFourcc('M', 'J', 'P', 'G'), fourccSubtype(makeFourcc('M', 'J', 'P', 'G')), "MJPG", 24},
    {"video/x-h264", makeFourcc('H', '2', '6', '4'), fourccSubtype(makeFourcc('H', '2', '6', '4')), "H264", 24},
};

const VideoFormatInfo* videoFormatOf(const GstStructure* s) {
    const char* name = gst_structure_get_name(s);
    const char* key = name;
    if (std::strcmp(name, "video/x-raw") == 0) {
        key = gst_structure_get_string(s, "format");
        if (!key) return nullptr;
    }
    for (const auto& f : kVideoFormats)
        if (std::strcmp(f.gstFormat, key) == 0) return &f;
    return nullptr;
}

const VideoFormatInfo* videoFormatBySubtype(const GUID& subtype) {
    for (const auto& f : kVideoFormats)
        if (f.subtype == subtype) return &f;
    return nullptr;
}

// Every value a field allows: the value itself, each entry of a list, or a range's maximum.
std::vector<const GValue*> valuesOf(const GValue* v) {
    std::vector<const GValue*> out;
    if (!v) return out;
    if (GST_VALUE_HOLDS_LIST(v)) {
        for (guint i = 0; i < gst_value_list_get_size(v); ++i) out.push_back(gst_value_list_get_value(v, i));
    } else {
        out.push_back(v);
    }
    return out;
}

int intValue(const GValue* v) {
    if (G_VALUE_HOLDS_INT(v)) return g_value_get_int(v);
    if (GST_VALUE_HOLDS_INT_RANGE(v)) return gst_value_get_int_range_max(v);
    return 0;
}

// The highest frame rate a framerate field allows, as a fraction.
std::pair<int, int> maxFramerate(const GValue* v) {
    std::pair<int, int> best{0, 1};
    auto better = [&](int n, int d) {
        if (d > 0 && double(n) / d > double(best.first) / best.second) best = {n, d};
    };
    for (const GValue* e : valuesOf(v)) {
        if (GST_VALUE_HOLDS_FRACTION(e)) {
            better(gst_value_get_fraction_numerator(e), gst_value_get_fraction_denominator(e));
        } else if (GST_VALUE_HOLDS_FRACTION_RANGE(e)) {
            const GValue* m = gst_value_get_fraction_range_max(e);
            int n = gst_value_get_fraction_numerator(m), d = gst_value_get_fraction_denominator(m);
            if (double(n) / d > 120.0) n = 30, d = 1;  // an open range: announce a usual camera rate
            better(n, d);
        }
    }
    return best;
}

struct VideoEntry {
    const VideoFormatInfo* format;
    int width, height;
    std::pair<int, int> fps;
    const GstStructure* origin;
};

CapsPtr fixedVideoCaps(const VideoEntry& e) {
    GstStructure* s = nullptr;
    const char* name = gst_structure_get_name(e.origin);
    if (std::strcmp(name, "video/x-raw") == 0)
        s = gst_structure_new(name, "format", G_TYPE_STRING, e.format->gstFormat, nullptr);
    else
        s = gst_structure_new_empty(name);
    gst_structure_set(s, "width", G_TYPE_INT, e.width, "height", G_TYPE_INT, e.height, "framerate",
                      GST_TYPE_FRACTION, e.fps.first, e.fps.second, nullptr);
    // Compressed formats keep their fixed descriptive fields (stream-format, alignment ...).
    if (std::strcmp(name, "video/x-raw") != 0) {
        gst_structure_foreach(
            e.origin,
            [](GQuark field, const GValue* value, gpointer user) -> gboolean {
                auto* out = static_cast<GstStructure*>(user);
                if (!gst_structure_id_has_field(out, field) && gst_value_is_fixed(value))
                    gst_structure_id_set_value(out, field, value);
                return TRUE;
            },
            s);
    }
    GstCaps* caps = gst_caps_new_empty();
    gst_caps_append_structure(caps, s);
    return CapsPtr::adopt(caps);
}

AM_MEDIA_TYPE videoType(const VideoFormatInfo& f, int w, int h, std::pair<int, int> fps, CapsPtr caps) {
    AM_MEDIA_TYPE mt;
    mt.majortype = MEDIATYPE_Video;
    mt.subtype = f.subtype;
    mt.formattype = FORMAT_VideoInfo;
    mt.video.biWidth = w;
    mt.video.biHeight = h;
    mt.video.biBitCount = f.bits;
    mt.video.biCompression = f.fourcc;
    mt.video.AvgTimePerFrame = fps.first > 0 ? std::int64_t(10000000) * fps.second / fps.first : 0;
    mt.caps = std::move(caps);
    return mt;
}

AM_MEDIA_TYPE waveType(const char* gstName, const char* format, int rate, int channels, CapsPtr caps) {
    AM_MEDIA_TYPE mt;
    mt.majortype = MEDIATYPE_Audio;
    mt.formattype = FORMAT_WaveFormatEx;
    mt.wave.nSamplesPerSec = std::uint32_t(rate);
    mt.wave.nChannels = std::uint16_t(channels);
    if (std::strcmp(gstName, "audio/x-raw") == 0) {
        GstAudioFormat af = gst_audio_format_from_string(format ? format : "S16LE");
        mt.wave.wFormatTag = 1;
        mt.wave.wBitsPerSample = std::uint16_t(af == GST_AUDIO_FORMAT_UNKNOWN ? 16 : GST_AUDIO_FORMAT_INFO_WIDTH(gst_audio_format_get_info(af)));
        mt.subtype = MEDIASUBTYPE_PCM;
    } else if (std::strcmp(gstName, "audio/mpeg") == 0) {
        mt.wave.wFormatTag = 0x55;
        mt.subtype = fourccSubtype(0x55);
    } else {
        mt.subtype = GUID_NULL;
    }
    mt.caps = std::move(caps);
    return mt;
}

std::string subtypeName(const GUID& subtype) {
    if (const auto* f = videoFormatBySubtype(subtype)) return f->name;
    if (subtype == MEDIASUBTYPE_PCM) return "PCM";
    if (subtype == fourccSubtype(0x55)) return "MPEG Layer-3";
    if (subtype == MEDIASUBTYPE_Avi) return "Avi";
    return subtype.toString();
}

std::string majorName(const GUID& major) {
    if (major == MEDIATYPE_Video) return "Video";
    if (major == MEDIATYPE_Audio) return "Audio";
    if (major == MEDIATYPE_Stream) return "Stream";
    return major.toString();
}

std::string formatName(const GUID& format) {
    if (format == FORMAT_VideoInfo) return "VideoInfo";
    if (format == FORMAT_WaveFormatEx) return "WaveFormatEx";
    return format.toString();
}

std::string waveTagName(std::uint16_t tag) {
    switch (tag) {
    case 1: return "PCM";
    case 0x55: return "MPEG Layer-3";
    default: return "0x" + std::to_string(tag);
    }
}

}  // namespace

AM_MEDIA_TYPE mediaTypeFromCaps(GstCaps* fixedCaps) {
    if (!fixedCaps || gst_caps_is_empty(fixedCaps) || gst_caps_is_any(fixedCaps)) return {};
    const GstStructure* s = gst_caps_get_structure(fixedCaps, 0);
    const char* name = gst_structure_get_name(s);
    if (g_str_has_prefix(name, "video/") || g_str_has_prefix(name, "image/")) {
        const VideoFormatInfo* f = videoFormatOf(s);
        if (!f) return {};
        int w = 0, h = 0;
        gst_structure_get_int(s, "width", &w);
        gst_structure_get_int(s, "height", &h);
        return videoType(*f, w, h, maxFramerate(gst_structure_get_value(s, "framerate")), CapsPtr::ref(fixedCaps));
    }
    if (g_str_has_prefix(name, "audio/")) {
        int rate = 0, channels = 0;
        gst_structure_get_int(s, "rate", &rate);
        gst_structure_get_int(s, "channels", &channels);
        return waveType(name, gst_structure_get_string(s, "format"), rate, channels, CapsPtr::ref(fixedCaps));
    }
    return {};
}

std::string describeMediaType(const AM_MEDIA_TYPE& mt) {
    std::string text = "Major Type: " + majorName(mt.majortype) + " - Sub Type: " + subtypeName(mt.subtype) +
                       " Format: " + formatName(mt.formattype);
    char buf[128];
    if (mt.formattype == FORMAT_VideoInfo) {
        std::snprintf(buf, sizeof buf, " %s %dX%d, %d bits", subtypeName(mt.subtype).c_str(), mt.video.biWidth,
                      mt.video.biHeight, mt.video.biBitCount);
        text += buf;
    } else if (mt.formattype == FORMAT_WaveFormatEx) {
        std::snprintf(buf, sizeof buf, " %s, %d Hertz, %d Bits, %d Channels", waveTagName(mt.wave.wFormatTag).c_str(),
                      int(mt.wave.nSamplesPerSec), int(mt.wave.wBitsPerSample), int(mt.wave.nChannels));
        text += buf;
    }
    return text;
}

std::vector<AM_MEDIA_TYPE> videoMediaTypesFromCaps(GstCaps* caps) {
    std::vector<VideoEntry> entries;
    if (!caps || gst_caps_is_any(caps)) return {};
    for (guint i = 0; i < gst_caps_get_size(caps); ++i) {
        const GstStructure* s = gst_caps_get_structure(caps, i);
        const char* name = gst_structure_get_name(s);
        std::vector<const VideoFormatInfo*> formats;
        if (std::strcmp(name, "video/x-raw") == 0) {
            for (const GValue* v : valuesOf(gst_structure_get_value(s, "format"))) {
                if (!G_VALUE_HOLDS_STRING(v)) continue;
                for (const auto& f : kVideoFormats)
                    if (std::strcmp(f.gstFormat, g_value_get_string(v)) == 0) formats.push_back(&f);
            }
        } else if (const auto* f = videoFormatOf(s)) {
            formats.push_back(f);
        }
        auto widths = valuesOf(gst_structure_get_value(s, "width"));
        auto heights = valuesOf(gst_structure_get_value(s, "height"));
        if (widths.empty() || heights.empty()) continue;
        auto fps = maxFramerate(gst_structure_get_value(s, "framerate"));
        // Lists of width and height pair up by position (a device's discrete sizes); anything
        // else gives one size per structure.
        std::vector<std::pair<int, int>> sizes;
        if (widths.size() == heights.size())
            for (size_t k = 0; k < widths.size(); ++k) sizes.push_back({intValue(widths[k]), intValue(heights[k])});
        else
            sizes.push_back({intValue(widths.front()), intValue(heights.front())});
        for (const auto* f : formats) {
            for (auto [w, h] : sizes) {
                if (w <= 0 || h <= 0) continue;
                auto same = std::find_if(entries.begin(), entries.end(), [&](const VideoEntry& e) {
                    return e.format->subtype == f->subtype && e.width == w && e.height == h;
                });
                if (same == entries.end())
                    entries.push_back({f, w, h, fps, s});
                else if (double(fps.first) / fps.second > double(same->fps.first) / same->fps.second)
                    same->fps = fps, same->origin = s;
            }
        }
    }
    std::vector<AM_MEDIA_TYPE> out;
    for (const auto& e : entries) out.push_back(videoType(*e.format, e.width, e.height, e.fps, fixedVideoCaps(e)));
    return out;
}

std::vector<AM_MEDIA_TYPE> audioMediaTypesFromCaps(GstCaps* caps) {
    std::vector<AM_MEDIA_TYPE> out;
    if (!caps || gst_caps_is_empty(caps) || gst_caps_is_any(caps)) return out;
    auto add = [&](CapsPtr fixed) {
        AM_MEDIA_TYPE mt = mediaTypeFromCaps(fixed.get());
        if (mt.majortype == GUID_NULL) return;
        for (const auto& o : out)
            if (o.wave.nSamplesPerSec == mt.wave.nSamplesPerSec && o.wave.wBitsPerSample == mt.wave.wBitsPerSample &&
                o.wave.nChannels == mt.wave.nChannels && o.wave.wFormatTag == mt.wave.wFormatTag)
                return;
        out.push_back(std::move(mt));
    };
    // The native format: the first structure, fixated.
    CapsPtr first = CapsPtr::adopt(gst_caps_copy_nth(caps, 0));
    first = CapsPtr::adopt(gst_caps_fixate(first.release()));
    add(first);
    static const int rates[] = {8000, 11025, 16000, 22050, 32000, 44100, 48000};
    static const struct { const char* format; } depths[] = {{"U8"}, {"S16LE"}};
    for (int rate : rates)
        for (const auto& d : depths)
            for (int channels : {1, 2}) {
                GstCaps* want = gst_caps_new_simple("audio/x-raw", "format", G_TYPE_STRING, d.format, "rate",
                                                    G_TYPE_INT, rate, "channels", G_TYPE_INT, channels, "layout",
                                                    G_TYPE_STRING, "interleaved", nullptr);
                if (channels == 2) gst_caps_set_simple(want, "channel-mask", GST_TYPE_BITMASK, guint64(0x3), nullptr);
                CapsPtr w = CapsPtr::adopt(want);
                if (gst_caps_can_intersect(w.get(), caps)) add(w);
            }
    return out;
}

}  // namespace media
