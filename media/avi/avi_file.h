#pragma once
// Reading and writing an AVI file at given offsets, with errors that name the file and what
// failed. Little-endian fields, as RIFF stores them.

#include "gst/file_descriptor.h"

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>

namespace media::avi {

class AviError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A four-character code as RIFF writes it.
using FourCC = std::uint32_t;
constexpr FourCC fourcc(const char (&s)[5]) {
    return FourCC(std::uint8_t(s[0])) | FourCC(std::uint8_t(s[1])) << 8 | FourCC(std::uint8_t(s[2])) << 16 |
           FourCC(std::uint8_t(s[3])) << 24;
}
std::string fourccText(FourCC code);

inline std::uint16_t le16(const std::uint8_t* p) { return std::uint16_t(p[0] | p[1] << 8); }
inline std::uint32_t le32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}
inline void put16(std::uint8_t* p, std::uint16_t v) { p[0] = std::uint8_t(v), p[1] = std::uint8_t(v >> 8); }
inline void put32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = std::uint8_t(v >> (8 * i));
}
inline void put64(std::uint8_t* p, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) p[i] = std::uint8_t(v >> (8 * i));
}

// An open regular file. Opening never follows a final symlink into something else's name,
// never blocks on a FIFO or device, and refuses anything but a regular file.
class AviFile {
public:
    enum class Mode { Read, ReadWrite };
    AviFile(const std::string& path, Mode mode);

    const std::string& path() const { return path_; }
    std::uint64_t size() const { return size_; }
    int fd() const { return fd_.get(); }

    // Reads up to `n` bytes at `offset`; the count read (short at the end of the file).
    std::size_t readAt(std::uint64_t offset, void* into, std::size_t n) const;
    void writeAt(std::uint64_t offset, const void* from, std::size_t n);
    void truncate(std::uint64_t size);
    void sync();

private:
    std::string path_;
    FileDescriptor fd_;
    std::uint64_t size_ = 0;
};

}  // namespace media::avi
