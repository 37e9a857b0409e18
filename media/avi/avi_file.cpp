/*
 * Gives offset-based access to one regular file and turns failed opens, reads, writes, truncations
 * and syncs into an AviError that carries errno's text. The constructor opens the file, refuses
 * other kinds and records the size. Reads and writes then pass explicit offsets, so no file
 * position is shared between calls. The recorded size follows later writes and truncations without
 * asking the system again.
 */
#include "avi/avi_file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace media::avi {
namespace {

[[noreturn]] void fail(const std::string& path, const std::string& what) {
    throw AviError(path + ": " + what + ": " + std::strerror(errno));
}

}  // namespace

std::string fourccText(FourCC code) {
    std::string s;
    for (int i = 0; i < 4; ++i) {
        // The lowest byte is the first character, so 0x62773130 gives "01wb".
        const char c = char(code >> (8 * i));
        s += (c >= 32 && c < 127) ? c : '?';
    }
    return s;
}

AviFile::AviFile(const std::string& path, Mode mode) : path_(path) {
    // O_NONBLOCK: a FIFO or a device at the path must not hold the program in open().
    const int flags = (mode == Mode::Read ? O_RDONLY : O_RDWR) | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    fd_ = FileDescriptor(::open(path.c_str(), flags));
    if (!fd_) fail(path, "cannot open it");
    struct stat st {};
    if (::fstat(fd_.get(), &st) != 0) fail(path, "cannot read its size");
    // No system call failed here, so errno has nothing to add and fail() is not used.
    if (!S_ISREG(st.st_mode)) throw AviError(path + ": not a regular file, so not a recording; left as it is");
    size_ = std::uint64_t(st.st_size);
    // Plain blocking reads and writes from here on.
    ::fcntl(fd_.get(), F_SETFL, ::fcntl(fd_.get(), F_GETFL) & ~O_NONBLOCK);
}

std::size_t AviFile::readAt(std::uint64_t offset, void* into, std::size_t n) const {
    std::size_t done = 0;
    while (done < n) {
        const ssize_t r = ::pread(fd_.get(), static_cast<char*>(into) + done, n - done, off_t(offset + done));
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) fail(path_, "cannot read it");
        // Zero means the end of the file; the caller sees it as a short count.
        if (r == 0) break;
        done += std::size_t(r);
    }
    return done;
}

void AviFile::writeAt(std::uint64_t offset, const void* from, std::size_t n) {
    std::size_t done = 0;
    while (done < n) {
        const ssize_t r = ::pwrite(fd_.get(), static_cast<const char*>(from) + done, n - done, off_t(offset + done));
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) fail(path_, "cannot write it");
        done += std::size_t(r);
    }
    // Overwriting inside the file keeps the size; 8 bytes at offset 96 of a 100-byte file make it
    // 104.
    if (offset + n > size_) size_ = offset + n;
}

void AviFile::truncate(std::uint64_t size) {
    if (::ftruncate(fd_.get(), off_t(size)) != 0) fail(path_, "cannot shorten it");
    size_ = size;
}

void AviFile::sync() {
    if (::fsync(fd_.get()) != 0) fail(path_, "cannot write it to the disk");
}

}  // namespace media::avi
