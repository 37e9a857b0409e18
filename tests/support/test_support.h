#pragma once
// Helpers shared by the tests.

#include <QString>

#include <functional>
#include <string>

namespace testsupport {

// Processes window events until `done` holds or `timeoutMs` passes; true when it held.
bool waitUntil(const std::function<bool()>& done, int timeoutMs = 5000);

// Processes window events for `ms` milliseconds.
void pump(int ms);

// A fresh empty folder for one test, removed at exit.
std::string tempDir();

// Writes a test-device script and returns its path.
std::string writeScript(const std::string& text);

}  // namespace testsupport
