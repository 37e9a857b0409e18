#pragma once
// The analog TV tuner of a V4L2 capture device, driven through the V4L2 tuner ioctls on its
// own file descriptor (so it stays usable while the capture element comes and goes).

#include "graph/interfaces.h"

#include <memory>
#include <string>

namespace media {

// The tuner of the device at `devicePath` (e.g. "/dev/video0"); null when the node cannot be
// opened or the device has no analog TV tuner.
std::shared_ptr<IAMTVTuner> makeV4l2Tuner(const std::string& devicePath);

}  // namespace media
