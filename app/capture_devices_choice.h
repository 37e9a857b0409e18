#pragma once
// Before the window's start-up lists the capture devices: the demo devices where the command
// line asks for them, and a word on standard error whenever the window will show no camera, so
// a person facing an empty window knows why and what to try.

#include "command_line.h"

#include <ostream>

namespace app {

// Installs the demo devices for DemoDevices::Always, and for WithoutCamera when the machine
// lists no video capture device; says so on `err`. With the machine's devices and no camera
// among them, says that on `err` and names --demo. Devices a VIZORA_TEST_DEVICES script
// names are left as they are, whatever `demo` says, unless it is Always.
void chooseCaptureDevices(DemoDevices demo, std::ostream& err);

}  // namespace app
