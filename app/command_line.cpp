/*
 * Reads the window program's arguments in one pass and supplies its two printed texts. Arguments
 * it does not know are passed over without an error, and argv is left unchanged. Where two options
 * compete, the stronger one wins in either order.
 */
#include "command_line.h"

#include <cstring>

namespace app {

CommandLine parseCommandLine(int argc, char** argv) {
    CommandLine c;
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        if (std::strcmp(a, "--help") == 0 || std::strcmp(a, "-h") == 0) c.action = CommandLine::Action::Help;
        else if (std::strcmp(a, "--version") == 0) {
            // Replaces only Run, so --help wins over --version whichever comes first.
            if (c.action == CommandLine::Action::Run) c.action = CommandLine::Action::Version;
        } else if (std::strcmp(a, "--demo") == 0) c.demo = DemoDevices::Always;
        else if (std::strcmp(a, "--demo-if-no-camera") == 0) {
            // Fills in only Never: after --demo this leaves Always in place, and a later --demo
            // overwrites WithoutCamera.
            if (c.demo == DemoDevices::Never) c.demo = DemoDevices::WithoutCamera;
        }
    }
    return c;
}

std::string helpText() {
    return R"(Usage: vizora [--demo | --demo-if-no-camera]
Records video and sound from a web camera or a TV card to an AVI file: one window (in Czech)
with a live preview, the device, format, input line and compressor choices, Start and Stop.

      --demo                use Vizora's demo devices (a moving test picture and a tone)
                            instead of the machine's capture devices
      --demo-if-no-camera   the demo devices only when the machine has no camera
  -h, --help                show this help and exit
      --version             show the version and exit

VIZORA_TEST_DEVICES=demo is the same as --demo; VIZORA_TEST_DEVICES=FILE uses the test
devices a script describes. vizora-record records the same devices without the window.
See vizora(1) and vizora-record(1).
)";
}

std::string versionText() { return std::string("vizora ") + VIZORA_VERSION + "\n"; }

}  // namespace app
