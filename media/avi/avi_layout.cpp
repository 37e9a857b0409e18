/*
 * Maps an AVI file's structure into an AviLayout by reading chunk headers and a few small fields,
 * not the recorded data as a whole. readHeader() comes first: it collects the streams and finds
 * the first part's 'movi' list, and throws AviError when the header is unusable. walkChunks() then
 * lists the data chunks of the parts, and where the structure stops making sense it ends the walk
 * and records the place instead of throwing. looksFinished() needs only the header's result and
 * checks it against the sizes and indexes in the file.
 */
#include "avi/avi_layout.h"

#include <algorithm>
#include <array>

namespace media::avi {
namespace {

struct ChunkHeader {
    FourCC id = 0;
    std::uint32_t size = 0;
    FourCC listType = 0;  // RIFF and LIST only
};

// The chunk header at `offset`; nullopt when fewer than 8 bytes are left.
std::optional<ChunkHeader> headerAt(const AviFile& file, std::uint64_t offset) {
    std::array<std::uint8_t, 12> b{};
    const std::size_t n = file.readAt(offset, b.data(), b.size());
    if (n < 8) return std::nullopt;
    ChunkHeader h{le32(b.data()), le32(b.data() + 4), 0};
    // With 8 to 11 bytes left the header still counts and its list type stays 0, which matches no
    // list code.
    if (n == 12) h.listType = le32(b.data() + 8);
    return h;
}

// Chunks start at even offsets, so a size of 5 takes 6 bytes. The sum is 64-bit, so even the
// largest size cannot wrap to 0.
std::uint64_t padded(std::uint32_t size) { return std::uint64_t(size) + (size & 1); }

// A data chunk's stream number from its code ("01wb" is stream 1), or -1.
int dataStream(FourCC id) {
    const char c0 = char(id), c1 = char(id >> 8), t0 = char(id >> 16), t1 = char(id >> 24);
    if (c0 < '0' || c0 > '9' || c1 < '0' || c1 > '9') return -1;
    // Accepts the endings "dc", "db" and "wb"; other codes with digits in front are no data
    // chunks.
    const bool data = (t0 == 'd' && (t1 == 'c' || t1 == 'b')) || (t0 == 'w' && t1 == 'b');
    return data ? (c0 - '0') * 10 + (c1 - '0') : -1;
}

// An OpenDML standard index's stream number ("ix01" is stream 1), or -1.
int indexStream(FourCC id) {
    const char i = char(id), x = char(id >> 8), c0 = char(id >> 16), c1 = char(id >> 24);
    if (i != 'i' || x != 'x' || c0 < '0' || c0 > '9' || c1 < '0' || c1 > '9') return -1;
    return (c0 - '0') * 10 + (c1 - '0');
}

bool printable(FourCC id) {
    for (int i = 0; i < 4; ++i) {
        const char c = char(id >> (8 * i));
        if (c < 32 || c > 126) return false;
    }
    return true;
}

[[noreturn]] void notAvi(const AviFile& file, const std::string& why) {
    throw AviError(file.path() + " is not an AVI recording (" + why + "); left as it is");
}

// Reads one 'strl' list into a new stream entry. The range starts after the list's 12-byte header,
// and the order of the lists gives the stream numbers that chunk codes refer to.
void readStreamList(const AviFile& file, std::uint64_t begin, std::uint64_t end, AviLayout& layout) {
    StreamInfo s;
    for (std::uint64_t o = begin; o + 8 <= end;) {
        const auto h = headerAt(file, o);
        if (!h || o + 8 + h->size > end) notAvi(file, "a stream header runs past its list");
        if (h->id == fourcc("strh") && h->size >= 48) {
            std::array<std::uint8_t, 48> b{};
            file.readAt(o + 8, b.data(), b.size());
            s.strhData = o + 8;
            s.type = le32(b.data());
            s.handler = le32(b.data() + 4);
            s.scale = le32(b.data() + 20);
            s.rate = le32(b.data() + 24);
        } else if (h->id == fourcc("strf")) {
            std::array<std::uint8_t, 20> b{};
            // Reads no further than the chunk's own data; the size checks below keep fields that a
            // short format lacks at their defaults.
            file.readAt(o + 8, b.data(), std::min<std::size_t>(b.size(), h->size));
            s.strfData = o + 8;
            s.strfSize = h->size;
            if (s.isVideo() && h->size >= 20) s.compression = le32(b.data() + 16);
            if (s.isAudio() && h->size >= 14) {
                s.avgBytesPerSec = le32(b.data() + 8);
                s.blockAlign = le16(b.data() + 12);
            }
        } else if ((h->id == fourcc("indx") || h->id == fourcc("JUNK")) && !s.superIndex && h->size >= 24 + 16) {
            // The multiplexer keeps the super index's place with JUNK of its size.
            s.superIndex = o;
            // superIndex holds the offset of the chunk's header, while strhData and strfData point
            // at data. The first chunk with room for the 24 fixed bytes and one 16-byte entry
            // wins; later JUNK is ignored.
            s.superIndexSize = h->size;
        }
        o += 8 + padded(h->size);
    }
    // Zero can stand for "not found" because the file starts with its RIFF header, so no chunk
    // data lies at offset 0.
    if (!s.strhData || !s.strfData) notAvi(file, "a stream without its header or format");
    layout.streams.push_back(s);
}

void readHeaderList(const AviFile& file, std::uint64_t begin, std::uint64_t end, AviLayout& layout) {
    for (std::uint64_t o = begin; o + 8 <= end;) {
        const auto h = headerAt(file, o);
        if (!h || o + 8 + h->size > end) notAvi(file, "the header list is cut short");
        if (h->id == fourcc("avih") && h->size >= 40) {
            std::array<std::uint8_t, 20> b{};
            file.readAt(o + 8, b.data(), b.size());
            layout.avihData = o + 8;
            layout.microSecPerFrame = le32(b.data());
            layout.avihFlags = le32(b.data() + 12);
            layout.avihTotalFrames = le32(b.data() + 16);
        } else if (h->id == fourcc("LIST") && h->listType == fourcc("strl")) {
            // A list's size counts its 4-byte type, so the members run from o + 12 to o + 8 +
            // size.
            readStreamList(file, o + 12, o + 8 + h->size, layout);
        } else if (h->id == fourcc("LIST") && h->listType == fourcc("odml")) {
            // 'dmlh' is looked for only as the first member of 'odml': its header at o + 12, its
            // data at o + 20.
            const auto d = headerAt(file, o + 12);
            if (d && d->id == fourcc("dmlh") && d->size >= 4) {
                std::array<std::uint8_t, 4> b{};
                file.readAt(o + 20, b.data(), b.size());
                layout.dmlhData = o + 20;
                layout.dmlhSize = d->size;
                layout.dmlhTotalFrames = le32(b.data());
            }
        }
        o += 8 + padded(h->size);
    }
}

}  // namespace

AviLayout readHeader(const AviFile& file) {
    AviLayout layout;
    layout.fileSize = file.size();
    const auto riff = headerAt(file, 0);
    if (!riff || riff->id != fourcc("RIFF") || riff->listType != fourcc("AVI ")) notAvi(file, "no RIFF AVI header");
    RiffPart first;
    first.declaredSize = riff->size;
    // The top-level chunks of the first part, up to its 'movi' list; their sizes were written
    // with the header and are true.
    for (std::uint64_t o = 12; !first.movi;) {
        const auto h = headerAt(file, o);
        if (!h) notAvi(file, "no 'movi' list");
        if (h->id == fourcc("LIST") && h->listType == fourcc("movi")) {
            // Tested before the size check below, so a 'movi' whose declared size is wrong or runs
            // past the file's end is still accepted.
            first.movi = o;
            first.moviDeclaredSize = h->size;
            break;
        }
        if (o + 8 + h->size > file.size() || !printable(h->id)) notAvi(file, "the header is cut short");
        if (h->id == fourcc("LIST") && h->listType == fourcc("hdrl")) readHeaderList(file, o + 12, o + 8 + h->size, layout);
        o += 8 + padded(h->size);
    }
    if (!layout.avihData) notAvi(file, "no main header");
    if (layout.streams.empty()) notAvi(file, "no streams");
    if (layout.streams.size() > 99) notAvi(file, "more streams than chunk codes can name");
    layout.parts.push_back(first);
    return layout;
}

void walkChunks(const AviFile& file, AviLayout& layout) {
    // Keeps the first part, which readHeader() must have added, and drops further parts from an
    // earlier walk.
    layout.parts.resize(1);
    RiffPart* part = &layout.parts.front();
    part->chunks.clear();
    part->indexes.clear();
    part->idx1 = 0;
    // Starts just after the 'movi' type. The declared sizes of the part and its list are not
    // consulted; the walk goes from chunk to chunk.
    std::uint64_t o = part->movi + 12;
    const std::uint64_t size = file.size();
    for (;;) {
        const auto h = headerAt(file, o);
        if (!h) break;
        if (h->id == fourcc("RIFF")) {
            // A further part: 'RIFF' size 'AVIX', then its 'LIST' size 'movi'.
            const auto list = headerAt(file, o + 12);
            if (h->listType != fourcc("AVIX") || !list || list->id != fourcc("LIST") || list->listType != fourcc("movi") ||
                o + 24 > size)
                break;
            RiffPart next;
            next.offset = o;
            next.declaredSize = h->size;
            next.movi = o + 12;
            next.moviDeclaredSize = list->size;
            layout.parts.push_back(next);
            // push_back() may move the parts, so the pointer is taken anew.
            part = &layout.parts.back();
            // Skips both 12-byte headers, RIFF and LIST, to the new part's first chunk.
            o += 24;
            continue;
        }
        if (h->id == fourcc("LIST") && h->listType == fourcc("rec ")) {  // a group of chunks: its members count
            if (o + 12 > size) break;
            o += 12;
            continue;
        }
        // A chunk at 1000 with 500 bytes of data needs a file of at least 1508 bytes. A missing
        // pad byte does not make it partial.
        if (o + 8 + std::uint64_t(h->size) > size) {
            layout.endsInPartialChunk = true;
            break;
        }
        if (const int s = dataStream(h->id); s >= 0) {
            if (std::size_t(s) >= layout.streams.size()) break;  // not this file's: not a chunk
            part->chunks.push_back({o, h->size, std::uint16_t(s), h->id});
        } else if (const int s = indexStream(h->id); s >= 0) {
            // An index for an unknown stream is passed over, whereas a data chunk for one ends the
            // walk.
            if (std::size_t(s) < layout.streams.size()) part->indexes.push_back({o, h->size, std::uint16_t(s)});
        } else if (h->id == fourcc("idx1")) {
            part->idx1 = o;
            part->idx1Size = h->size;
        } else if (!printable(h->id)) {
            // Zeros or noise where the file's last writes never landed. A chunk cut short just
            // before them takes its missing end from those zeros and only looks whole: one whose
            // data ends in zeros is dropped, since its end is most likely not what was recorded.
            if (!part->chunks.empty()) {
                // Only a chunk that ends exactly where the walk stands can have borrowed those
                // zeros. If another chunk lies between, or it has fewer than 8 bytes, it is kept.
                const auto& last = part->chunks.back();
                std::array<std::uint8_t, 8> tail{};
                if (last.size >= tail.size() && last.offset + 8 + padded(last.size) == o &&
                    file.readAt(last.offset + 8 + last.size - tail.size(), tail.data(), tail.size()) == tail.size() &&
                    std::all_of(tail.begin(), tail.end(), [](std::uint8_t b) { return b == 0; }))
                    part->chunks.pop_back();
            }
            break;
        }
        // Other readable codes, such as JUNK, are stepped over without being recorded.
        o += 8 + padded(h->size);
    }
    // o can pass the end by one when the last pad byte is missing: a 5-byte chunk at 100 in a
    // 113-byte file moves it to 114.
    layout.walkEnd = std::min(o, size);
}

bool looksFinished(const AviFile& file, const AviLayout& layout) {
    bool video = false;
    for (const StreamInfo& s : layout.streams) video |= s.isVideo();
    // A zero frame count rules the file out only if it has a video stream.
    if (!(layout.avihFlags & kAvihHasIndex) || (video && layout.avihTotalFrames == 0)) return false;
    // The parts' sizes chain from the start of the file exactly to its end.
    std::uint64_t o = 0;
    int parts = 0;
    while (o < file.size()) {
        const auto h = headerAt(file, o);
        // The first part must be 'AVI ' and no later one may be. Each step adds at least 8, so the
        // loop ends.
        if (!h || h->id != fourcc("RIFF") || (parts == 0) != (h->listType == fourcc("AVI "))) return false;
        o += 8 + padded(h->size);
        ++parts;
    }
    // One byte over is accepted, for a last part of odd size without its pad byte.
    if (o != file.size() && o != file.size() + 1) return false;
    // The first part's 'movi' is closed and followed by its 'idx1'.
    const RiffPart& first = layout.parts.front();
    const std::uint64_t moviEnd = first.movi + 8 + padded(first.moviDeclaredSize);
    const auto idx1 = headerAt(file, moviEnd);
    // A size of 4 covers just the 'movi' type, so such a list is empty or was never closed.
    if (first.moviDeclaredSize <= 4 || !idx1 || idx1->id != fourcc("idx1")) return false;
    // With a single part, idx1 is enough and the super indexes are not looked at.
    if (parts == 1) return true;
    // An OpenDML file: every stream's super index is filled in.
    if (layout.dmlhData == 0 || layout.dmlhTotalFrames == 0) return false;
    for (const StreamInfo& s : layout.streams) {
        if (!s.superIndex) return false;
        const auto h = headerAt(file, s.superIndex);
        std::array<std::uint8_t, 8> b{};
        file.readAt(s.superIndex + 8, b.data(), b.size());
        // The second field of the data is the entry count. JUNK still in that place, or a count of
        // zero, means the index was not filled in.
        if (!h || h->id != fourcc("indx") || le32(b.data() + 4) == 0) return false;
    }
    return true;
}

}  // namespace media::avi
