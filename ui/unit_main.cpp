#include "unit_main.h"

#include "session/output_file.h"

namespace unit_main {

TVideoForm* VideoForm = nullptr;
QString OutputFileName;
std::unique_ptr<media::TSysDevEnum> CaptureDevices;
std::unique_ptr<media::TEnumMediaType> VideoMediaTypes;
std::unique_ptr<media::TEnumMediaType> AudioMediaTypes;
std::unique_ptr<media::TFilterList> CompressorFilters;
std::unique_ptr<media::TSysDevEnum> VideoCompressors;
std::unique_ptr<media::TSysDevEnum> AudioCompressors;
std::shared_ptr<media::IAMTVTuner> TVTuner;

QString defaultOutputFileName() { return QString::fromStdString(media::defaultOutputFile()); }

void initialization() { OutputFileName = defaultOutputFileName(); }

void finalization() {
    TVTuner.reset();
    OutputFileName.clear();
}

}  // namespace unit_main
