#pragma once
// The recording's output file: where it goes by default, and replacing an old one.

#include "com/status.h"

#include <string>

namespace media {

// capture.avi in the user's videos folder, or in the home folder where there is none.
std::string defaultOutputFile();

// Deletes an old file at `path` so that the recording starts a new one. Only a file (or a
// link) goes, never a device node or a pipe named as the output: those are written to. A
// failing status says why the file stayed.
Status replaceOutputFile(const std::string& path);

}  // namespace media
