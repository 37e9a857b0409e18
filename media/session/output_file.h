#pragma once
// The recording's output file: where it goes by default. Replacing an old one is the output
// guard's claim (session/output_guard.h).

#include <string>

namespace media {

// capture.avi in the user's videos folder, or in the home folder where there is none.
std::string defaultOutputFile();

}  // namespace media
