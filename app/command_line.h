#pragma once
// The window program's own options: the demo devices, help and version. Everything else on the
// command line is left to Qt, which takes its own options (-platform, -style ...) as before.

#include <string>

namespace app {

// Which capture devices the window lists.
enum class DemoDevices {
    Never,          // the machine's (or those VIZORA_TEST_DEVICES names)
    Always,         // --demo: Vizora's demo devices
    WithoutCamera,  // --demo-if-no-camera: the demo devices when the machine has no camera
};

struct CommandLine {
    enum class Action { Run, Help, Version } action = Action::Run;
    DemoDevices demo = DemoDevices::Never;
};

CommandLine parseCommandLine(int argc, char** argv);

std::string helpText();
std::string versionText();

}  // namespace app
