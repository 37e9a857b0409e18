#pragma once
// One file, one recorder. A recording claims its output path before it writes there: the old
// file is removed and a new, empty one made in its place and held with an exclusive flock(2)
// for as long as the recording writes it. Another recording (the window or vizora-record, this
// user or another) first takes the same lock on whatever file is at the path and refuses while
// it is held, before it removes anything. flock works across users on any file they can open
// for reading, and a lock on the file itself (rather than on a file beside it) leaves nothing
// behind in the user's folder.
//
// A removal happens only while its remover holds the old file's lock, and a claim counts only
// once the path is seen to still name the file it locked, so two recordings that start at the
// same moment cannot both win.
//
// A character device or a named pipe at the path is left in place (see output_path.h); there
// is nothing to lock then, and a pipe that nobody reads is refused at once. A pipe is held open
// for writing until release(), so that its reader does not take the claim's own look at it for
// the end of the data.

#include "gst/file_descriptor.h"

#include <stdexcept>
#include <string>

#include <sys/types.h>

namespace media {

class OutputPathError : public std::runtime_error {
public:
    enum Reason {
        BeingRecorded,  // another recording holds the file
        Unusable,       // a block device, a socket
        NoReader,       // a named pipe nobody reads
        CannotReplace,  // the old file cannot be removed or the new one made (the system's words in detail)
    };
    OutputPathError(Reason reason, std::string path, std::string detail);
    Reason reason;
    std::string path;
    std::string detail;
};

class OutputFileLock {
public:
    OutputFileLock() = default;
    OutputFileLock(OutputFileLock&&) noexcept = default;
    OutputFileLock& operator=(OutputFileLock&&) noexcept = default;

    // Claims `path` for one recording, as described above; raises OutputPathError when it cannot.
    static OutputFileLock claim(const std::string& path);

    // What became of the claimed file while the recording ran: a file removed, or replaced by
    // another under its name, does not hold the recording, whatever the recording reports.
    enum class Fate { Kept, Removed, Replaced };
    Fate fate() const;

    // Whether a regular file is held (not a device or a pipe, nothing after release()).
    bool holdsFile() const { return bool(fd_); }
    const std::string& path() const { return path_; }
    // For a recording that did not start: removes the file made for it while it is still
    // that file and empty (nothing was written), then lets it go.
    void abandon();
    // Lets the file go; another recording may claim it from now on.
    void release() {
        fd_ = FileDescriptor();
        pipe_ = FileDescriptor();
    }

private:
    FileDescriptor fd_;
    FileDescriptor pipe_;  // a named pipe's writing end, held so that its reader stays
    std::string path_;
    dev_t device_ = 0;
    ino_t inode_ = 0;
};

}  // namespace media
