/*
 * Builds AVI index chunks in memory, little-endian, from a layout whose chunks have been walked;
 * nothing here touches the file. One builder lists a part's chunks across its streams, another
 * picks out a single stream, and the super index is filled into the caller's buffer with entries
 * that locate the per-stream indexes. The key frame test is asked about video chunks only.
 */
#include "avi/avi_indexes.h"

#include <algorithm>

namespace media::avi {
namespace {

constexpr std::uint32_t kIdx1KeyFrame = 0x10;
constexpr std::uint32_t kIdx1List = 0x02;              // the multiplexer's mark on every picture entry
constexpr std::uint32_t kStdIndexDelta = 0x80000000u;  // an 'ix##' entry that is no key frame
constexpr std::uint8_t kIndexOfIndexes = 0, kIndexOfChunks = 1;

}  // namespace

Bytes idx1Chunk(const AviLayout& layout, const RiffPart& part, const KeyFrames& keys) {
    // An 8-byte header and 16 bytes per chunk: three chunks give 56 bytes, with 48 in the size
    // field.
    Bytes out(8 + 16 * part.chunks.size());
    put32(out.data(), fourcc("idx1"));
    put32(out.data() + 4, std::uint32_t(16 * part.chunks.size()));
    std::uint8_t* e = out.data() + 8;
    for (const DataChunk& c : part.chunks) {
        const bool video = layout.streams[c.stream].isVideo();
        put32(e, c.id);
        put32(e + 4, video ? kIdx1List | (keys(c) ? kIdx1KeyFrame : 0) : 0);
        // Points at the chunk's header. The field has 32 bits, so offsets must stay below 4 GiB.
        put32(e + 8, std::uint32_t(c.offset));
        put32(e + 12, c.size);
        e += 16;
    }
    return out;
}

Bytes standardIndexChunk(const AviLayout& layout, const RiffPart& part, std::size_t stream, FourCC chunkId,
                         const KeyFrames& keys) {
    std::vector<const DataChunk*> chunks;
    for (const DataChunk& c : part.chunks)
        if (c.stream == stream) chunks.push_back(&c);
    Bytes out(8 + 24 + 8 * chunks.size());
    // The tens digit comes first: stream 12 gives "ix12".
    const FourCC id = FourCC('i') | FourCC('x') << 8 | FourCC('0' + stream / 10) << 16 | FourCC('0' + stream % 10) << 24;
    put32(out.data(), id);
    put32(out.data() + 4, std::uint32_t(out.size() - 8));
    put16(out.data() + 8, 2);  // longs per entry
    out[10] = 0;               // sub type
    out[11] = kIndexOfChunks;
    put32(out.data() + 12, std::uint32_t(chunks.size()));
    put32(out.data() + 16, chunkId);
    put64(out.data() + 20, part.offset);
    const bool video = layout.streams[stream].isVideo();
    std::uint8_t* e = out.data() + 32;
    for (const DataChunk* c : chunks) {
        // Points past the 8-byte header at the data, unlike idx1: a chunk at 5000 in a part at
        // 1000 gives 4008.
        put32(e, std::uint32_t(c->offset + 8 - part.offset));
        // The flag shares the field with the size, which must therefore stay below 2^31. Sound
        // entries carry it too.
        put32(e + 4, c->size | (video && keys(*c) ? 0 : kStdIndexDelta));
        e += 8;
    }
    return out;
}

bool writeSuperIndex(std::uint8_t* chunk, std::uint32_t dataSize, FourCC chunkId, const std::vector<SuperIndexEntry>& entries) {
    // The fixed fields take 24 bytes, so 56 bytes of data hold two entries. On false the buffer is
    // untouched.
    if (24 + 16 * entries.size() > dataSize) return false;
    // Clears the reserved fields and unused entries. The size field at chunk + 4 stays as it was,
    // since the chunk keeps its length.
    std::fill(chunk + 8, chunk + 8 + dataSize, 0);
    put32(chunk, fourcc("indx"));  // in place of the JUNK that kept its room
    put16(chunk + 8, 4);           // longs per entry
    chunk[10] = 0;                 // sub type
    chunk[11] = kIndexOfIndexes;
    put32(chunk + 12, std::uint32_t(entries.size()));
    put32(chunk + 16, chunkId);
    std::uint8_t* e = chunk + 32;
    for (const SuperIndexEntry& entry : entries) {
        put64(e, entry.offset);
        put32(e + 8, entry.size);
        put32(e + 12, entry.duration);
        e += 16;
    }
    return true;
}

}  // namespace media::avi
