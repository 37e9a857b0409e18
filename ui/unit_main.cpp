#include "unit_main.h"

#include <QDir>
#include <QStandardPaths>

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

QString defaultOutputFileName() {
    // The videos folder only when it is there: a recording into a missing folder would fail.
    QString folder = QStandardPaths::writableLocation(QStandardPaths::MoviesLocation);
    if (folder.isEmpty() || !QDir(folder).exists()) folder = QDir::homePath();
    return QDir(folder).filePath(QStringLiteral("capture.avi"));
}

void initialization() { OutputFileName = defaultOutputFileName(); }

void finalization() {
    TVTuner.reset();
    OutputFileName.clear();
}

}  // namespace unit_main
