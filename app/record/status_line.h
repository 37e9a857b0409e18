#pragma once
// The status line of a running recording: elapsed time, frames written, dropped and
// duplicated, the file's size and the free space on its file system. On a terminal it is
// rewritten in place; elsewhere (a log, a pipe) it is a plain line now and then.

#include "session/capture_progress.h"

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

namespace record {

struct FileState {
    std::optional<std::uint64_t> size;  // none when the file cannot be read
    std::optional<std::uint64_t> free;  // bytes free to an unprivileged user
};
FileState fileState(const std::string& path);

std::string statusText(const media::CaptureProgress& stats, const FileState& file);
// "1.5 MB", "980 kB", "12 B"
std::string byteText(std::uint64_t bytes);
// "01:02:03.4"
std::string elapsedText(std::int64_t position100ns);

class StatusLine {
public:
    explicit StatusLine(FILE* out);
    bool inPlace() const { return inPlace_; }
    // Shows `text`: in place on a terminal; as a line when `plainLine` (the caller's pace).
    void show(const std::string& text, bool plainLine);
    // Ends the in-place line, so what follows starts on a line of its own.
    void close();

private:
    FILE* out_;
    bool inPlace_;
    bool open_ = false;
};

}  // namespace record
