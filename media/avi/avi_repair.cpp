#include "avi/avi_repair.h"

#include "avi/avi_indexes.h"
#include "avi/avi_layout.h"
#include "avi/key_frames.h"

#include <sys/file.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace media::avi {
namespace {

std::uint64_t padded(std::uint32_t size) { return std::uint64_t(size) + (size & 1); }
std::uint64_t chunkEnd(const DataChunk& c) { return c.offset + 8 + padded(c.size); }

// Exclusive use of the file while it is repaired: a second repair, or a recorder that locks its
// file, keeps away.
class FileLock {
public:
    explicit FileLock(const AviFile& file) : fd_(file.fd()) {
        if (::flock(fd_, LOCK_EX | LOCK_NB) != 0)
            throw AviError(file.path() + " is in use by another program (being recorded or repaired); left as it is");
    }
    ~FileLock() { ::flock(fd_, LOCK_UN); }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

private:
    int fd_;
};

// What the walk found, stream by stream, and the derived values the headers need.
struct StreamTotals {
    std::uint64_t chunks = 0, bytes = 0;
    std::uint32_t largest = 0;
    FourCC chunkId = 0;
};

class Repair {
public:
    Repair(AviFile& file, AviLayout& layout) : file_(file), layout_(layout), totals_(layout.streams.size()) {}

    RepairReport run(const std::function<void(RepairStep)>& afterStep);

private:
    void count();
    std::uint32_t soundRate(std::size_t s) const;
    std::uint32_t soundAvgBytes(std::size_t s) const;
    std::uint64_t lengthOf(std::size_t s, std::uint64_t chunks, std::uint64_t bytes) const;
    void writePartHeaders(std::uint64_t tailEnd);
    Bytes header(std::uint64_t dataEnd, std::uint64_t tailEnd) const;
    double seconds() const;

    AviFile& file_;
    AviLayout& layout_;
    std::vector<StreamTotals> totals_;
    int video_ = -1;  // the first video stream
    KeyFrames keys_;  // of the last part, the one indexed anew
    // The new index chunks of the last part, for the super index.
    std::vector<IndexChunk> newIndexes_;
};

void Repair::count() {
    for (std::size_t s = 0; s < layout_.streams.size(); ++s)
        if (layout_.streams[s].isVideo() && video_ < 0) video_ = int(s);
    for (const RiffPart& part : layout_.parts)
        for (const DataChunk& c : part.chunks) {
            StreamTotals& t = totals_[c.stream];
            ++t.chunks;
            t.bytes += c.size;
            t.largest = std::max(t.largest, c.size);
            if (!t.chunkId) t.chunkId = c.id;
        }
    for (std::size_t s = 0; s < totals_.size(); ++s)
        if (!totals_[s].chunkId) {
            // A stream with no chunk at all keeps the code the multiplexer would give it.
            const char tail[] = {layout_.streams[s].isAudio() ? 'w' : 'd', 'b'};
            totals_[s].chunkId = FourCC('0' + s / 10) | FourCC('0' + s % 10) << 8 | FourCC(tail[0]) << 16 | FourCC(tail[1]) << 24;
        }
}

// Sound whose byte rate the header never got (a compressor's, known only at the end) is
// measured against the picture's length.
std::uint32_t Repair::soundAvgBytes(std::size_t s) const {
    const StreamInfo& info = layout_.streams[s];
    if (info.avgBytesPerSec) return info.avgBytesPerSec;
    const double secs = seconds();
    if (secs <= 0 || totals_[s].bytes == 0) return 0;
    const auto bps = std::uint64_t(double(totals_[s].bytes) / secs);
    return std::uint32_t(std::max<std::uint64_t>(8, (bps + 4) / 8 * 8));  // the multiplexer rounds to whole bytes of 8
}

std::uint32_t Repair::soundRate(std::size_t s) const {
    const StreamInfo& info = layout_.streams[s];
    if (info.rate) return info.rate;
    return soundAvgBytes(s) / std::max<std::uint16_t>(1, info.blockAlign);
}

// A stream's length in its own units (pictures; sound in blocks of `scale` at `rate` a second).
std::uint64_t Repair::lengthOf(std::size_t s, std::uint64_t chunks, std::uint64_t bytes) const {
    const StreamInfo& info = layout_.streams[s];
    if (!info.isAudio()) return chunks;
    const std::uint32_t avg = soundAvgBytes(s);
    if (!avg) return chunks;
    const double scale = std::max<std::uint32_t>(1, info.scale);
    return std::uint64_t(std::llround(double(bytes) * soundRate(s) / (scale * avg)));
}

double Repair::seconds() const {
    if (video_ < 0) return 0;
    const StreamInfo& v = layout_.streams[std::size_t(video_)];
    const double frames = double(totals_[std::size_t(video_)].chunks);
    if (v.rate && v.scale) return frames * v.scale / v.rate;
    return frames * layout_.microSecPerFrame / 1e6;
}

// The sizes of every part but the first: each ends where the next begins, the last where the
// new index ends.
void Repair::writePartHeaders(std::uint64_t tailEnd) {
    for (std::size_t i = 1; i < layout_.parts.size(); ++i) {
        const RiffPart& p = layout_.parts[i];
        const std::uint64_t end = i + 1 < layout_.parts.size() ? layout_.parts[i + 1].offset : tailEnd;
        std::array<std::uint8_t, 24> b{};
        put32(b.data(), fourcc("RIFF"));
        put32(b.data() + 4, std::uint32_t(end - p.offset - 8));
        put32(b.data() + 8, fourcc("AVIX"));
        put32(b.data() + 12, fourcc("LIST"));
        put32(b.data() + 16, std::uint32_t(end - p.movi - 8));
        put32(b.data() + 20, fourcc("movi"));
        std::array<std::uint8_t, 24> old{};
        file_.readAt(p.offset, old.data(), old.size());
        if (old != b) file_.writeAt(p.offset, b.data(), b.size());
    }
}

// The file's header, from its start to the first 'movi' list's type, with every length and
// index the writer would have filled in at the end.
Bytes Repair::header(std::uint64_t dataEnd, std::uint64_t tailEnd) const {
    const RiffPart& first = layout_.parts.front();
    Bytes h(first.movi + 12);
    file_.readAt(0, h.data(), h.size());
    const bool oneRiff = layout_.parts.size() == 1;
    const std::uint64_t firstEnd = oneRiff ? tailEnd : layout_.parts[1].offset;
    // A single part's 'movi' ends with its data, and its idx1 follows; an earlier part's ends at
    // the idx1 written when the next part began.
    const std::uint64_t moviEnd = oneRiff ? dataEnd : (first.idx1 ? first.idx1 : firstEnd);
    put32(h.data() + 4, std::uint32_t(firstEnd - 8));
    put32(h.data() + first.movi + 4, std::uint32_t(moviEnd - first.movi - 8));

    // The main header: an index, interleaved sound, the first part's pictures.
    bool hasAudio = false;
    for (const StreamInfo& s : layout_.streams) hasAudio |= s.isAudio();
    std::uint8_t* avih = h.data() + layout_.avihData;
    std::uint32_t flags = layout_.avihFlags | kAvihHasIndex;
    if (hasAudio && video_ >= 0) flags |= kAvihIsInterleaved;
    put32(avih + 12, flags);
    std::uint32_t firstFrames = 0;
    if (video_ >= 0)
        for (const DataChunk& c : first.chunks) firstFrames += c.stream == std::uint16_t(video_);
    put32(avih + 16, firstFrames);
    const double secs = seconds();
    std::uint64_t allBytes = 0;
    for (const StreamTotals& t : totals_) allBytes += t.bytes;
    if (secs > 0) put32(avih + 4, std::uint32_t(std::min<double>(double(allBytes) / secs, 4294967295.0)));

    for (std::size_t s = 0; s < layout_.streams.size(); ++s) {
        const StreamInfo& info = layout_.streams[s];
        const StreamTotals& t = totals_[s];
        std::uint8_t* strh = h.data() + info.strhData;
        put32(strh + 32, std::uint32_t(lengthOf(s, t.chunks, t.bytes)));
        put32(strh + 36, t.largest);  // suggested buffer size: the largest chunk
        if (info.isAudio()) {
            if (!info.rate) put32(strh + 24, soundRate(s));
            std::uint8_t* strf = h.data() + info.strfData;
            if (info.strfSize >= 14 && !info.avgBytesPerSec) put32(strf + 8, soundAvgBytes(s));
            if (info.strfSize >= 14 && !info.blockAlign) put16(strf + 12, 1);
        }
        if (oneRiff || !info.superIndex) continue;
        // The super index: one entry per part, pointing at the stream's standard index there.
        std::vector<SuperIndexEntry> entries;
        for (std::size_t i = 0; i < layout_.parts.size(); ++i) {
            const RiffPart& p = layout_.parts[i];
            const std::vector<IndexChunk>& indexes = i + 1 < layout_.parts.size() ? p.indexes : newIndexes_;
            std::uint64_t chunks = 0, bytes = 0;
            for (const DataChunk& c : p.chunks)
                if (c.stream == s) ++chunks, bytes += c.size;
            const auto ix = std::find_if(indexes.begin(), indexes.end(), [&](const IndexChunk& x) { return x.stream == s; });
            if (ix != indexes.end()) entries.push_back({ix->offset, ix->size + 8, std::uint32_t(lengthOf(s, chunks, bytes))});
        }
        if (!writeSuperIndex(h.data() + info.superIndex, info.superIndexSize, t.chunkId, entries))
            throw AviError(file_.path() + ": more parts than its header has room to index; left as it was");
    }
    if (layout_.dmlhData && video_ >= 0) put32(h.data() + layout_.dmlhData, std::uint32_t(totals_[std::size_t(video_)].chunks));
    return h;
}

RepairReport Repair::run(const std::function<void(RepairStep)>& afterStep) {
    auto step = [&](RepairStep s) {
        if (afterStep) afterStep(s);
    };
    count();
    // A recording cut off before its first picture has nothing a player could show.
    bool anything = false;
    for (const StreamTotals& t : totals_) anything |= t.chunks > 0;
    if (!anything || (video_ >= 0 && totals_[std::size_t(video_)].chunks == 0))
        throw AviError(file_.path() + " holds no recorded picture, so there is nothing to repair; left as it is");
    RiffPart& last = layout_.parts.back();
    const bool oneRiff = layout_.parts.size() == 1;
    keys_.lookAt(file_, layout_, last);
    // The new index goes right after the last whole chunk of the last part; whatever came
    // after it (an index of an earlier repair, a chunk cut short) is written anew or dropped.
    const std::uint64_t dataEnd = last.chunks.empty() ? last.movi + 12 : chunkEnd(last.chunks.back());
    Bytes tail;
    if (oneRiff) {
        tail = idx1Chunk(layout_, last, keys_);
    } else {
        for (std::size_t s = 0; s < layout_.streams.size(); ++s) {
            Bytes ix = standardIndexChunk(layout_, last, s, totals_[s].chunkId, keys_);
            newIndexes_.push_back({dataEnd + tail.size(), std::uint32_t(ix.size() - 8), std::uint16_t(s)});
            tail.insert(tail.end(), ix.begin(), ix.end());
        }
    }
    const std::uint64_t tailEnd = dataEnd + tail.size();
    if (tailEnd > 0xffffffffull + last.offset) throw AviError(file_.path() + ": its last part is too large to index; left as it was");
    const Bytes newHeader = header(dataEnd, tailEnd);  // checks the room for the index before anything is written

    RepairReport report;
    // What the walk could not read as chunks: the start of one cut short, or blocks that never
    // got their data (zeros after a power cut).
    report.droppedBytes = layout_.fileSize - std::min(layout_.walkEnd, layout_.fileSize);
    file_.writeAt(dataEnd, tail.data(), tail.size());
    if (file_.size() > tailEnd) file_.truncate(tailEnd);
    file_.sync();
    step(RepairStep::IndexWritten);
    writePartHeaders(tailEnd);
    file_.sync();
    step(RepairStep::PartsWritten);
    file_.writeAt(0, newHeader.data(), newHeader.size());
    file_.sync();
    step(RepairStep::HeaderWritten);

    if (video_ >= 0) report.videoFrames = totals_[std::size_t(video_)].chunks;
    for (std::size_t s = 0; s < layout_.streams.size(); ++s)
        if (layout_.streams[s].isAudio()) report.soundChunks += totals_[s].chunks, report.soundBytes += totals_[s].bytes;
    report.seconds = seconds();
    report.parts = int(layout_.parts.size());
    return report;
}

}  // namespace

RepairReport repairRecording(const std::string& path, const std::function<void(RepairStep)>& afterStep) {
    AviFile file(path, AviFile::Mode::ReadWrite);
    FileLock lock(file);
    AviLayout layout = readHeader(file);
    if (looksFinished(file, layout)) {
        RepairReport report;
        report.wasFinished = true;
        return report;
    }
    walkChunks(file, layout);
    RepairReport report = Repair(file, layout).run(afterStep);
    // The result is read back as a player would find it.
    AviFile check(path, AviFile::Mode::Read);
    if (!looksFinished(check, readHeader(check)))
        throw AviError(path + ": the index was written but the file still does not read as finished");
    return report;
}

bool isFinishedRecording(const std::string& path) {
    AviFile file(path, AviFile::Mode::Read);
    return looksFinished(file, readHeader(file));
}

}  // namespace media::avi
