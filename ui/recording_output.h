#pragma once
// The recorded file's guards, for the window: the claim on the output path that keeps it to
// one recording, and the watch on the disk's room that ends a recording while its file can
// still be completed. Their refusals and findings are put in the window's words (Czech).

#include "output/disk_space_guard.h"
#include "output/output_file_lock.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

namespace ui {

// The rate an uncompressed recording writes at: `video` and `audio` are the formats that go
// to the file uncompressed (null for one that goes through a compressor or is not recorded).
std::uint64_t expectedRecordingRate(const media::AM_MEDIA_TYPE* video, const media::AM_MEDIA_TYPE* audio);

class RecordingOutput {
public:
    // Before Start removes anything: refuses, with a text for the user, a disk without room for
    // a few seconds and a path another recording holds or that cannot be recorded to; then
    // replaces the old file by a new one held for this recording.
    void claim(const QString& path, std::uint64_t expectedBytesPerSecond);
    // Once the recording runs; `onNearlyFull` is called once, on the window's thread.
    void watch(std::function<void()> onNearlyFull);
    // What the message says when the disk has filled up.
    QString nearlyFullText() const;
    // A Start that failed after the claim: the empty file made for it goes, and the claim.
    void abandon();
    // Once the file is finished: lets it go; a text for the user when the file was removed or
    // replaced meanwhile (the recording is then not in it), else empty.
    QString release();

private:
    media::OutputFileLock lock_;
    std::unique_ptr<media::DiskSpaceGuard> guard_;
    media::DiskRoom room_;
};

}  // namespace ui
