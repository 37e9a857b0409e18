/*
 * Waiting here means running the Qt event loop by hand on the calling thread, in short slices with
 * a brief sleep between, so a window keeps working while a test blocks. The file helpers build on
 * one another: a script is written into a folder made for that call alone, so two scripts of one
 * test don't overwrite each other.
 */
#include "test_support.h"

#include "devices/device_provider.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>

#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <memory>
#include <vector>

namespace testsupport {

// The condition is tested before the clock, so one that already holds returns true without
// processing an event, even with a timeout of 0.
bool waitUntil(const std::function<bool()>& done, int timeoutMs) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > timeoutMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
    return true;
}

void pump(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
}

std::string tempDir() {
    // Static, so the folders outlive the test that asked for them and go when the process ends.
    static std::vector<std::unique_ptr<QTemporaryDir>> dirs;
    dirs.push_back(std::make_unique<QTemporaryDir>());
    return dirs.back()->path().toStdString();
}

std::string writeScript(const std::string& text) {
    std::string path = tempDir() + "/devices.txt";
    std::ofstream(path) << text;
    return path;
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void writeFile(const std::string& path, const std::string& text, mode_t mode) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    // Set after writing, since an existing file keeps its old mode when truncated and a new one
    // gets the umask's.
    chmod(path.c_str(), mode);
}

std::vector<std::string> names(const std::vector<media::DeviceEntry>& entries) {
    std::vector<std::string> out;
    for (const auto& e : entries) out.push_back(e.friendlyName);
    return out;
}

}  // namespace testsupport
