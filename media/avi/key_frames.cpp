#include "avi/key_frames.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>

namespace media::avi {
namespace {

enum class Family { IntraOnly, H264, Mpeg4Part2, Vp8 };

Family family(FourCC codec) {
    std::string name = fourccText(codec);
    for (char& c : name) c = char(std::toupper(static_cast<unsigned char>(c)));
    if (name == "H264" || name == "X264" || name == "AVC1" || name == "DAVC") return Family::H264;
    if (name == "FMP4" || name == "XVID" || name == "DIVX" || name == "DX50" || name == "MP4V") return Family::Mpeg4Part2;
    if (name == "VP80") return Family::Vp8;
    return Family::IntraOnly;
}

// An H.264 byte stream: a picture is a key frame when it carries an IDR slice (NAL type 5).
bool h264Key(const std::uint8_t* p, std::size_t n) {
    for (std::size_t i = 0; i + 3 < n; ++i) {
        if (p[i] != 0 || p[i + 1] != 0 || p[i + 2] != 1) continue;
        const int type = p[i + 3] & 0x1f;
        if (type == 5) return true;
        if (type == 1) return false;  // a predicted slice comes first
        i += 2;
    }
    return false;
}

// MPEG-4 Visual (DivX, Xvid): the picture's VOP header (00 00 01 B6) names its coding type; 0 is intra.
bool mpeg4Key(const std::uint8_t* p, std::size_t n) {
    for (std::size_t i = 0; i + 4 < n; ++i)
        if (p[i] == 0 && p[i + 1] == 0 && p[i + 2] == 1 && p[i + 3] == 0xb6) return (p[i + 4] >> 6) == 0;
    return false;
}

}  // namespace

bool hasPredictedFrames(FourCC codec) { return family(codec) != Family::IntraOnly; }

bool isKeyFrame(FourCC codec, const std::uint8_t* head, std::size_t size) {
    switch (family(codec)) {
    case Family::H264: return h264Key(head, size);
    case Family::Mpeg4Part2: return mpeg4Key(head, size);
    case Family::Vp8: return size > 0 && (head[0] & 1) == 0;  // the frame tag's first bit: 0 is a key frame
    case Family::IntraOnly: break;
    }
    return true;
}

void KeyFrames::lookAt(const AviFile& file, const AviLayout& layout, const RiffPart& part) {
    std::array<std::uint8_t, 4096> head{};
    for (const DataChunk& c : part.chunks) {
        const StreamInfo& s = layout.streams[c.stream];
        if (!s.isVideo()) continue;
        const FourCC codec = s.compression ? s.compression : s.handler;
        if (!hasPredictedFrames(codec)) continue;
        const std::size_t n = file.readAt(c.offset + 8, head.data(), std::min<std::size_t>(head.size(), c.size));
        looked_.emplace_back(c.offset, isKeyFrame(codec, head.data(), n));
    }
    std::sort(looked_.begin(), looked_.end());
}

bool KeyFrames::operator()(const DataChunk& chunk) const {
    const auto it = std::lower_bound(looked_.begin(), looked_.end(), std::make_pair(chunk.offset, false));
    return it == looked_.end() || it->first != chunk.offset || it->second;
}

}  // namespace media::avi
