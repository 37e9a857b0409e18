#include "tuner/v4l2_tuner.h"

namespace media {

std::shared_ptr<IAMTVTuner> makeV4l2Tuner(const std::string& /*devicePath*/) { return nullptr; }

}  // namespace media
