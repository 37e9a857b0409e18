#include "session/output_file.h"

#include <QDir>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

namespace media {

std::string defaultOutputFile() {
    // The videos folder only when it is there: a recording into a missing folder would fail.
    QString folder = QStandardPaths::writableLocation(QStandardPaths::MoviesLocation);
    if (folder.isEmpty() || !QDir(folder).exists()) folder = QDir::homePath();
    return QDir(folder).filePath(QStringLiteral("capture.avi")).toStdString();
}

Status replaceOutputFile(const std::string& path) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0 || !(S_ISREG(st.st_mode) || S_ISLNK(st.st_mode))) return S_FALSE;
    if (unlink(path.c_str()) != 0) return {E_FAIL, "cannot replace " + path + ": " + std::strerror(errno)};
    return S_OK;
}

}  // namespace media
