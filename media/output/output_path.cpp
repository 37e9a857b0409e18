#include "output/output_path.h"

#include <fcntl.h>
#include <sys/stat.h>

namespace media {

OutputPathKind outputPathKind(const std::string& path) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) return OutputPathKind::Missing;
    if (S_ISREG(st.st_mode)) return OutputPathKind::File;
    if (S_ISLNK(st.st_mode)) return OutputPathKind::Link;
    if (S_ISCHR(st.st_mode)) return OutputPathKind::CharacterDevice;
    if (S_ISFIFO(st.st_mode)) return OutputPathKind::Pipe;
    if (S_ISDIR(st.st_mode)) return OutputPathKind::Folder;
    return OutputPathKind::Unusable;
}

FileDescriptor openPipeIfRead(const std::string& path) {
    // Opening for writing without waiting fails with ENXIO exactly when no reader has it open.
    return FileDescriptor(open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
}

}  // namespace media
