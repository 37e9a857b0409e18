#pragma once
// The index chunks of an AVI recording, made from its walked layout as GStreamer's multiplexer
// makes them: 'idx1' for a file of one part, an OpenDML standard index 'ix##' per stream and
// part, and the super index 'indx' in each stream's header that points at them.

#include "avi/avi_layout.h"
#include "avi/key_frames.h"

#include <cstdint>
#include <vector>

namespace media::avi {

using Bytes = std::vector<std::uint8_t>;

// Every chunk of the part, with its offset from the file's start.
Bytes idx1Chunk(const AviLayout& layout, const RiffPart& part, const KeyFrames& keys);

// One stream's chunks in one part, with offsets from the part's start.
Bytes standardIndexChunk(const AviLayout& layout, const RiffPart& part, std::size_t stream, FourCC chunkId,
                         const KeyFrames& keys);

struct SuperIndexEntry {
    std::uint64_t offset;    // of the standard index chunk
    std::uint32_t size;      // of that chunk, header included
    std::uint32_t duration;  // in the stream's units
};
// Fills the chunk at `chunk` (header included; `dataSize` its data's size, the room the
// writer kept) as the stream's super index. False when the entries do not fit.
bool writeSuperIndex(std::uint8_t* chunk, std::uint32_t dataSize, FourCC chunkId, const std::vector<SuperIndexEntry>& entries);

}  // namespace media::avi
