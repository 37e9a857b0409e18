/*
 * Collects the size and free space of the recording's file, formats them with the progress
 * counters, and writes the result to a terminal or a log. StatusLine decides once, at
 * construction, which of the two it has.
 */
#include "status_line.h"

#include <QFileInfo>

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace record {

// The two queries fail independently, each leaving its own field empty.
FileState fileState(const std::string& path) {
    FileState s;
    struct stat st {};
    if (stat(path.c_str(), &st) == 0) s.size = std::uint64_t(st.st_size);
    // Asking the folder gives the free space even before the file exists.
    const std::string folder = QFileInfo(QString::fromStdString(path)).absolutePath().toStdString();
    struct statvfs vfs {};
    if (statvfs(folder.c_str(), &vfs) == 0) s.free = std::uint64_t(vfs.f_bavail) * vfs.f_frsize;
    return s;
}

// Steps are decimal: 1500000 is divided twice and gives "1.5 MB". From 100 up the decimal is
// dropped, and TB is the last unit.
std::string byteText(std::uint64_t bytes) {
    static const char* units[] = {"B", "kB", "MB", "GB", "TB"};
    double v = double(bytes);
    int u = 0;
    while (v >= 1000 && u < 4) v /= 1000, ++u;
    char buf[32];
    if (u == 0) std::snprintf(buf, sizeof buf, "%llu B", static_cast<unsigned long long>(bytes));
    else std::snprintf(buf, sizeof buf, v < 100 ? "%.1f %s" : "%.0f %s", v, units[u]);
    return buf;
}

std::string elapsedText(std::int64_t position) {
    // 1000000 units of 100 ns are a tenth of a second: 37234000000 gives 37234 tenths, shown as
    // 01:02:03.4. Fractions are cut, not rounded.
    const long long tenths = position / 1000000;
    const long long s = tenths / 10;
    char buf[40];
    std::snprintf(buf, sizeof buf, "%02lld:%02lld:%02lld.%lld", s / 3600, s / 60 % 60, s % 60, tenths % 10);
    return buf;
}

std::string statusText(const media::CaptureProgress& stats, const FileState& file) {
    std::string t = elapsedText(stats.position) + "  frames " + std::to_string(stats.framesWritten) + "  dropped " +
                    std::to_string(stats.dropped) + "  duplicated " + std::to_string(stats.duplicated);
    t += "  file " + (file.size ? byteText(*file.size) : std::string("?"));
    t += "  free " + (file.free ? byteText(*file.free) : std::string("?"));
    return t;
}

StatusLine::StatusLine(FILE* out) : out_(out), inPlace_(isatty(fileno(out)) == 1) {}

void StatusLine::show(const std::string& text, bool plainLine) {
    if (inPlace_) {
        // The escape sequence clears what a longer previous text left behind.
        std::fprintf(out_, "\r%s\033[K", text.c_str());
        open_ = true;
    } else if (plainLine) {
        std::fprintf(out_, "%s\n", text.c_str());
    }
    std::fflush(out_);
}

void StatusLine::close() {
    // open_ makes a second close() add no further newline.
    if (open_) std::fputc('\n', out_);
    open_ = false;
    std::fflush(out_);
}

}  // namespace record
