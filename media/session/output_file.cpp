#include "session/output_file.h"

#include <QDir>
#include <QStandardPaths>

namespace media {

std::string defaultOutputFile() {
    // The videos folder only when it is there: a recording into a missing folder would fail.
    QString folder = QStandardPaths::writableLocation(QStandardPaths::MoviesLocation);
    if (folder.isEmpty() || !QDir(folder).exists()) folder = QDir::homePath();
    return QDir(folder).filePath(QStringLiteral("capture.avi")).toStdString();
}

}  // namespace media
