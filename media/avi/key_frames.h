#pragma once
// Whether a video chunk holds a picture a player can start decoding from, for the index of a
// recording whose writer never wrote one. Intra-only pictures (uncompressed, JPEG, PNG ...)
// always are; the codecs with predicted pictures are asked by their own headers.

#include "avi/avi_layout.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace media::avi {

// True when chunks of this codec need looking at (the codec predicts pictures from others).
bool hasPredictedFrames(FourCC codec);
// The chunk's first bytes decide; `head` holds up to the first 4 KiB of its data.
bool isKeyFrame(FourCC codec, const std::uint8_t* head, std::size_t size);

// The key frames among a part's pictures: those of predicted codecs are read and looked at,
// every other chunk counts as one.
class KeyFrames {
public:
    void lookAt(const AviFile& file, const AviLayout& layout, const RiffPart& part);
    bool operator()(const DataChunk& chunk) const;

private:
    std::vector<std::pair<std::uint64_t, bool>> looked_;  // by offset
};

}  // namespace media::avi
