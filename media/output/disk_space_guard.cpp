#include "output/disk_space_guard.h"

#include <QFileInfo>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include <sys/stat.h>
#include <sys/statvfs.h>

namespace media {
namespace {

constexpr int kCheckMs = 250;
// The multiplexer's indexes take at most 24 bytes per chunk (idx1 and OpenDML's), and no
// recording has more than 220 chunks a second (120 frames, 100 sound buffers).
constexpr std::uint64_t kIndexBytesPerSecond = 8 * 1024;
// The writer's own buffer, the headers and the file system's blocks for all of it.
constexpr std::uint64_t kMargin = 4 * 1024 * 1024;

}  // namespace

std::uint64_t uncompressedBytesPerSecond(const AM_MEDIA_TYPE& f) {
    if (!f.caps || gst_caps_is_empty(f.caps.get())) return 0;
    const char* name = gst_structure_get_name(gst_caps_get_structure(f.caps.get(), 0));
    if (std::strcmp(name, "video/x-raw") == 0 && f.video.AvgTimePerFrame > 0)
        return std::uint64_t(f.video.biWidth) * std::uint64_t(std::abs(f.video.biHeight)) * f.video.biBitCount / 8 *
               10000000 / std::uint64_t(f.video.AvgTimePerFrame);
    if (std::strcmp(name, "audio/x-raw") == 0)
        return std::uint64_t(f.wave.nSamplesPerSec) * f.wave.nChannels * f.wave.wBitsPerSample / 8;
    return 0;
}

DiskSpaceGuard::DiskSpaceGuard(std::string file, std::uint64_t expectedBytesPerSecond)
    : file_(std::move(file)), expectedRate_(expectedBytesPerSecond) {
    folder_ = QFileInfo(QString::fromStdString(file_)).absolutePath().toStdString();
    timer_.setInterval(kCheckMs);
    QObject::connect(&timer_, &QTimer::timeout, this, [this] { check(); });
}

std::optional<std::uint64_t> DiskSpaceGuard::freeBytes() const {
    // Only a file on a disk fills one up.
    struct stat st {};
    if (stat(file_.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return std::nullopt;
    struct statvfs vfs {};
    // A file system that counts no blocks (/proc, some FUSE ones) cannot tell its room.
    if (statvfs(folder_.c_str(), &vfs) != 0 || vfs.f_blocks == 0) return std::nullopt;
    return std::uint64_t(vfs.f_bavail) * vfs.f_frsize;
}

std::uint64_t DiskSpaceGuard::reserve(double seconds) const {
    const std::uint64_t rate = std::max(expectedRate_, seenRate_);
    const double recorded = running_.isValid() ? double(running_.elapsed()) / 1000 : 0.0;
    return std::uint64_t(double(rate) * seconds) + std::uint64_t((recorded + seconds) * kIndexBytesPerSecond) + kMargin;
}

std::optional<DiskRoom> DiskSpaceGuard::roomToStart() const {
    auto free = freeBytes();
    if (!free) return std::nullopt;
    // The old file at the path makes room for the new one (unless another name keeps it).
    struct stat st {};
    if (lstat(file_.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1) *free += std::uint64_t(st.st_blocks) * 512;
    return DiskRoom{*free, reserve(kInFlightSeconds + kLeastRecordingSeconds)};
}

void DiskSpaceGuard::start(std::function<void(const DiskRoom&)> onNearlyFull) {
    onNearlyFull_ = std::move(onNearlyFull);
    samples_.clear();
    seenRate_ = 0;
    running_.start();
    timer_.start();
}

void DiskSpaceGuard::stop() { timer_.stop(); }

void DiskSpaceGuard::check() {
    const auto free = freeBytes();
    if (!free) return;
    // The rate the file grows at, over the last second.
    struct stat st {};
    if (stat(file_.c_str(), &st) == 0) {
        const qint64 now = running_.elapsed();
        samples_.push_back({now, std::uint64_t(st.st_size)});
        while (samples_.size() > 2 && now - samples_[1].ms >= 1000) samples_.pop_front();
        const Sample& first = samples_.front();
        if (now - first.ms >= 500 && samples_.back().size > first.size)
            seenRate_ = std::max(seenRate_, (samples_.back().size - first.size) * 1000 / std::uint64_t(now - first.ms));
    }
    const DiskRoom room{*free, reserve(kInFlightSeconds)};
    if (room.enough()) return;
    timer_.stop();
    if (onNearlyFull_) onNearlyFull_(room);
}

}  // namespace media
