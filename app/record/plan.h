#pragma once
// From the command line to a recording: the devices, formats, input line and compressors it
// names (or the window's defaults: the first device, the first format, the enabled line, no
// compressor), the compressor settings set as the settings dialog sets them, the tuner tuned.
// A choice the catalogues do not have is a UsageError; a device that cannot be opened a Failure.

#include "catalogues.h"
#include "options.h"
#include "session/capture_request.h"

namespace record {

media::CaptureRequest makePlan(const Options& options, Catalogues& catalogues);

}  // namespace record
