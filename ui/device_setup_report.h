#pragma once
// A test-device script (VIZORA_TEST_DEVICES) that cannot be used is told to the person who
// set it: before the window shows, in the application's error box and as the same line on
// standard error. The system's devices are used then.

class QWidget;

namespace ui {

// Shows the device registry's setup error, if any; true when there was one.
bool reportDeviceSetupError(QWidget* window);

}  // namespace ui
