#include "session/output_guard.h"

#include <utility>

namespace media {

std::uint64_t expectedBytesPerSecond(const CaptureRequest& r) {
    std::uint64_t rate = 0;
    if (!r.videoCompressor && r.videoFormat) rate += uncompressedBytesPerSecond(*r.videoFormat);
    if (r.sound && !r.audioCompressor && r.audioFormat) rate += uncompressedBytesPerSecond(*r.audioFormat);
    return rate;
}

namespace {

std::string byteText(std::uint64_t bytes) { return std::to_string((bytes + 500000) / 1000000) + " MB"; }

std::string nearlyFullText(const std::string& path, const DiskRoom& room) {
    return "the disk is nearly full: " + byteText(room.free) + " free for " + path + ", and a recording needs " +
           byteText(room.needed) + " to be sure of a complete file";
}

}  // namespace

DiskRoomError::DiskRoomError(const std::string& path, const DiskRoom& r) : CaptureError(nearlyFullText(path, r)), room(r) {}

void OutputGuard::beforeStart(const CaptureSession& session) {
    const CaptureRequest& request = session.request();
    release();  // a claim left by a start nobody finished
    path_ = request.outputFile;
    auto disk = std::make_unique<DiskSpaceGuard>(request.outputFile, expectedBytesPerSecond(request));
    if (const auto room = disk->roomToStart(); room && !room->enough()) throw DiskRoomError(request.outputFile, *room);
    lock_ = OutputFileLock::claim(request.outputFile);
    disk_ = std::move(disk);
}

void OutputGuard::started(CaptureSession& session) {
    (void)session;
    running_ = true;
    if (disk_) disk_->start([this](const DiskRoom& room) {
        if (onNearlyFull) onNearlyFull(room);
    });
}

void OutputGuard::finished(CaptureSession& session, const std::string& error) {
    (void)session;
    (void)error;
    if (!running_) {
        abandon();
        return;
    }
    if (disk_) disk_->stop();
    fate_ = lock_.fate();
    lock_.release();
    running_ = false;
}

void OutputGuard::abandon() {
    disk_.reset();
    lock_.abandon();
    running_ = false;
}

OutputFileLock::Fate OutputGuard::release() {
    if (running_) {
        if (disk_) disk_->stop();
        fate_ = lock_.fate();
        running_ = false;
    }
    lock_.release();
    // The disk guard may be the one calling here: it goes with the next claim.
    if (disk_) disk_->stop();
    return std::exchange(fate_, OutputFileLock::Fate::Kept);
}

}  // namespace media
