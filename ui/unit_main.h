#pragma once
// The unit-level objects of the main window unit, shared by the handlers.

#include "devices/sys_dev_enum.h"
#include "graph/lists.h"

#include <QString>

#include <memory>

class TVideoForm;

namespace unit_main {

extern TVideoForm* VideoForm;
extern QString OutputFileName;  // UTF-16
extern std::unique_ptr<media::TSysDevEnum> CaptureDevices;
extern std::unique_ptr<media::TEnumMediaType> VideoMediaTypes;  // lives until the process ends
extern std::unique_ptr<media::TEnumMediaType> AudioMediaTypes;  // lives until the process ends
extern std::unique_ptr<media::TFilterList> CompressorFilters;
extern std::unique_ptr<media::TSysDevEnum> VideoCompressors;
extern std::unique_ptr<media::TSysDevEnum> AudioCompressors;
extern std::shared_ptr<media::IAMTVTuner> TVTuner;

// The default output file: capture.avi in the user's videos folder (the home folder where
// there is none).
QString defaultOutputFileName();

void initialization();  // before the window is made
void finalization();    // after the window is gone

}  // namespace unit_main
