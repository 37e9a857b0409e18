#include "output/output_file_lock.h"

#include "output/output_path.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

namespace media {
namespace {

// Claims that lost a race look again; a path that keeps changing under them is given up.
constexpr int kAttempts = 8;

std::string systemText(int error) { return std::strerror(error); }

// Whether `path` still names the file open as `fd`.
bool namesFile(const std::string& path, int fd) {
    struct stat atPath {}, open {};
    return stat(path.c_str(), &atPath) == 0 && fstat(fd, &open) == 0 && atPath.st_dev == open.st_dev &&
           atPath.st_ino == open.st_ino;
}

// The exclusive lock, without waiting. A file system without flock (a few network ones)
// cannot tell, and is taken as free: refusing every recording there would be worse.
bool lockFree(int fd) { return flock(fd, LOCK_EX | LOCK_NB) == 0 || errno != EWOULDBLOCK; }

enum class Removal { Done, LookAgain };

// Removes the regular file at `path` unless a recording holds it.
Removal removeOldFile(const std::string& path) {
    const FileDescriptor old(open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!old) {
        if (errno == ENOENT || errno == ELOOP) return Removal::LookAgain;  // gone, or turned into a link
        // Unreadable, so it cannot be told whether another user records into it now.
        throw OutputPathError(OutputPathError::CannotReplace, path, systemText(errno));
    }
    if (!lockFree(old.get())) throw OutputPathError(OutputPathError::BeingRecorded, path, {});
    // Locked by another just before, and removed and replaced by it since.
    if (!namesFile(path, old.get())) return Removal::LookAgain;
    if (unlink(path.c_str()) != 0 && errno != ENOENT)
        throw OutputPathError(OutputPathError::CannotReplace, path, systemText(errno));
    return Removal::Done;
}

}  // namespace

OutputPathError::OutputPathError(Reason r, std::string p, std::string d)
    : std::runtime_error([&] {
          switch (r) {
          case BeingRecorded: return p + " is being recorded by another recording; choose another file or wait until it ends";
          case Unusable:
              return p + " is a block device or a socket; a recording goes only to a file, a character device or a named pipe";
          case NoReader: return p + " is a named pipe that no program reads";
          case CannotReplace: break;
          }
          return "cannot replace " + p + ": " + d;
      }()),
      reason(r), path(std::move(p)), detail(std::move(d)) {}

OutputFileLock OutputFileLock::claim(const std::string& path) {
    OutputFileLock lock;
    lock.path_ = path;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        switch (outputPathKind(path)) {
        case OutputPathKind::CharacterDevice: return lock;
        case OutputPathKind::Pipe:
            lock.pipe_ = openPipeIfRead(path);
            if (!lock.pipe_) throw OutputPathError(OutputPathError::NoReader, path, {});
            return lock;
        case OutputPathKind::Folder: return lock;  // the file writer says why it cannot write there
        case OutputPathKind::Unusable: throw OutputPathError(OutputPathError::Unusable, path, {});
        case OutputPathKind::File:
            if (removeOldFile(path) == Removal::LookAgain) continue;
            break;
        case OutputPathKind::Link:
            // The link goes, not what it points to (which may be another recording's file).
            if (unlink(path.c_str()) != 0 && errno != ENOENT)
                throw OutputPathError(OutputPathError::CannotReplace, path, systemText(errno));
            break;
        case OutputPathKind::Missing: break;
        }
        // The new file, made here so that it is locked before the file writer opens it.
        FileDescriptor made(open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
        if (!made) {
            if (errno == EEXIST) continue;  // another recording made its file first
            // A missing folder, one without write access: the file writer cannot open it either
            // and says so in its own words, as for any path it cannot write.
            return lock;
        }
        // Another claim may have taken the fresh file away before the lock: look again.
        if (!lockFree(made.get()) || !namesFile(path, made.get())) continue;
        struct stat st {};
        fstat(made.get(), &st);
        lock.device_ = st.st_dev;
        lock.inode_ = st.st_ino;
        lock.fd_ = std::move(made);
        return lock;
    }
    throw OutputPathError(OutputPathError::CannotReplace, path, "it keeps changing while it is being replaced");
}

void OutputFileLock::abandon() {
    struct stat st {};
    // Still held, so no other recording has claimed the path meanwhile.
    if (fd_ && fate() == Fate::Kept && fstat(fd_.get(), &st) == 0 && st.st_size == 0) unlink(path_.c_str());
    release();
}

OutputFileLock::Fate OutputFileLock::fate() const {
    if (!fd_) return Fate::Kept;
    struct stat st {};
    if (stat(path_.c_str(), &st) != 0) return Fate::Removed;
    return st.st_dev == device_ && st.st_ino == inode_ ? Fate::Kept : Fate::Replaced;
}

}  // namespace media
