#pragma once
// From the command line to a recording: the devices, formats, input line and compressors it
// names (or the window's defaults: the first device, the first format, the enabled line, no
// compressor), the compressor settings set as the settings dialog sets them, the tuner tuned.
// A choice the catalogues do not have is a UsageError; a device that cannot be opened a Failure.

#include "catalogues.h"
#include "graph/recording_graph.h"
#include "options.h"

namespace record {

media::RecordingPlan makePlan(const Options& options, Catalogues& catalogues);

// The window's default output file: capture.avi in the user's videos folder, or in the home
// folder where there is none.
std::string defaultOutputFile();

}  // namespace record
