#pragma once
// Helpers shared by the tests.

#include <QString>

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace media {
struct DeviceEntry;
}

namespace testsupport {

// Processes window events until `done` holds or `timeoutMs` passes; true when it held.
bool waitUntil(const std::function<bool()>& done, int timeoutMs = 5000);

// Processes window events for `ms` milliseconds.
void pump(int ms);

// A fresh empty folder for one test, removed at exit.
std::string tempDir();

// Writes a test-device script and returns its path.
std::string writeScript(const std::string& text);

// A file's bytes, empty when it cannot be read.
std::string readFile(const std::string& path);
// Replaces a file's bytes with `text` and gives it `mode`.
void writeFile(const std::string& path, const std::string& text, mode_t mode = 0600);

// The friendly names of listed devices, in the order listed.
std::vector<std::string> names(const std::vector<media::DeviceEntry>& entries);

}  // namespace testsupport
