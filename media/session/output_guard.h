#pragma once
// The recorded file's guards, as the watch every recording of a session runs with
// (CaptureSession::addOutputWatch): before the
// start (and before anything is deleted) a disk without room for a few seconds of recording
// and an output path that another recording holds or that cannot be recorded to are refused;
// then the old file is replaced by a new one claimed for this recording (output/
// output_file_lock.h). While it runs, the disk's room is watched; at the finish the guard notes
// what became of the file (a file removed or replaced meanwhile does not hold the recording)
// and lets it go. The front ends put the refusals and findings in their own words.

#include "output/disk_space_guard.h"
#include "output/output_file_lock.h"
#include "session/capture_session.h"

#include <functional>
#include <memory>
#include <string>

namespace media {

// The rate a request writes at where it goes to the file uncompressed (0 where a compressor
// decides or the device's current format is kept).
std::uint64_t expectedBytesPerSecond(const CaptureRequest& request);

// A start refused for want of room on the file's disk (`room` for the front end's own words).
class DiskRoomError : public CaptureError {
public:
    DiskRoomError(const std::string& path, const DiskRoom& room);
    DiskRoom room;
};

class OutputGuard : public CaptureWatch {
public:
    // Called once per recording, on this thread, when the disk no longer holds what is on its
    // way to the file and the index: the caller finishes the recording as at Stop.
    std::function<void(const DiskRoom&)> onNearlyFull;

    // Raises DiskRoomError or OutputPathError to refuse; otherwise the path is claimed.
    void beforeStart(const CaptureSession& session) override;
    void started(CaptureSession& session) override;
    // After a failed start the empty file made for it goes; else its fate is noted.
    void finished(CaptureSession& session, const std::string& error) override;

    // A start that failed where the session did not hear of it (the window's own steps).
    void abandon();
    // What became of the last recording's file, once; a recording whose graph was cleared
    // without the session (no finished()) is let go here.
    OutputFileLock::Fate release();
    const std::string& path() const { return path_; }

private:
    OutputFileLock lock_;
    std::unique_ptr<DiskSpaceGuard> disk_;
    bool running_ = false;
    OutputFileLock::Fate fate_ = OutputFileLock::Fate::Kept;
    std::string path_;
};

}  // namespace media
