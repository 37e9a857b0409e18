#pragma once
// What an AVI recording holds, read chunk by chunk from the start, without trusting any of the
// lengths a writer fills in only when it finishes (RIFF and 'movi' list sizes, header lengths,
// indexes): a recording cut off by a crash has its data chunks in order, each with its true
// size, behind a header written at the start. The walk ends at the end of the file, at a chunk
// that runs past it (it never reached the disk whole) or at bytes that are no chunk at all.
//
// The layout is the one GStreamer's AVI multiplexer writes with OpenDML on: 'RIFF AVI ' with
// the header list, 'movi' and 'idx1'; past 1 GB further 'RIFF AVIX' parts, each with its
// 'movi'; standard indexes 'ix##' at the end of each part's 'movi', and a super index 'indx'
// per stream in the header (a 'JUNK' chunk holds its place until then).

#include "avi/avi_file.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace media::avi {

struct StreamInfo {
    FourCC type = 0;     // 'vids' or 'auds'
    FourCC handler = 0;  // the video codec's code (strh), or the audio's
    FourCC compression = 0;  // a video stream's biCompression (strf)
    std::uint64_t strhData = 0;  // where the stream header's fields start
    std::uint32_t scale = 0, rate = 0;
    std::uint64_t strfData = 0;
    std::uint32_t strfSize = 0;
    std::uint16_t blockAlign = 0;     // sound: bytes of one sample frame (or block)
    std::uint32_t avgBytesPerSec = 0; // sound
    std::uint64_t superIndex = 0;     // the 'indx' (or its 'JUNK' placeholder) chunk; 0: none
    std::uint32_t superIndexSize = 0; // its data size
    bool isVideo() const { return type == fourcc("vids"); }
    bool isAudio() const { return type == fourcc("auds"); }
};

struct DataChunk {
    std::uint64_t offset;  // of the chunk's header
    std::uint32_t size;    // of its data
    std::uint16_t stream;
    FourCC id;             // "00db", "01wb" ...
};

struct IndexChunk {
    std::uint64_t offset;  // of the chunk's header
    std::uint32_t size;    // of its data
    std::uint16_t stream;
};

struct RiffPart {
    std::uint64_t offset = 0;      // of 'RIFF'
    std::uint32_t declaredSize = 0;
    std::uint64_t movi = 0;        // of its 'LIST' ... 'movi'; 0 when the walk ended before it
    std::uint32_t moviDeclaredSize = 0;
    std::vector<DataChunk> chunks;
    std::vector<IndexChunk> indexes;  // 'ix##'
    std::uint64_t idx1 = 0;           // of 'idx1', 0: none
    std::uint32_t idx1Size = 0;
};

struct AviLayout {
    std::uint64_t avihData = 0;
    std::uint32_t microSecPerFrame = 0, avihFlags = 0, avihTotalFrames = 0;
    std::uint64_t dmlhData = 0;  // 0: no OpenDML header
    std::uint32_t dmlhSize = 0, dmlhTotalFrames = 0;
    std::vector<StreamInfo> streams;
    std::vector<RiffPart> parts;  // the first is 'RIFF AVI '
    std::uint64_t walkEnd = 0;    // where the walk stopped
    bool endsInPartialChunk = false;  // a chunk runs past the end of the file
    std::uint64_t fileSize = 0;
};

// Reads the header (the main and stream headers, where the first 'movi' begins); raises
// AviError when the file is not an AVI recording (no 'RIFF AVI ' header with its stream
// headers and a 'movi' list) or cannot be read. The parts are then the first only, unwalked.
AviLayout readHeader(const AviFile& file);
// Walks every chunk from the first 'movi' on and fills in the parts.
void walkChunks(const AviFile& file, AviLayout& layout);

// Whether a recording was finished by its writer: every part's size matches where the next
// begins and the last ends with the file, the header says it has an index, its frame counts
// are filled in, and the index itself is there ('idx1', or the OpenDML super index).
bool looksFinished(const AviFile& file, const AviLayout& layout);

constexpr std::uint32_t kAvihHasIndex = 0x10;
constexpr std::uint32_t kAvihIsInterleaved = 0x100;

}  // namespace media::avi
