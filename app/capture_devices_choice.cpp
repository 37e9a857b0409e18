#include "capture_devices_choice.h"

#include "com/guid.h"
#include "devices/device_provider.h"

#include <cstdlib>

namespace app {

namespace {

void useDemoDevices(std::ostream& err, const char* howToUseACamera) {
    media::DeviceRegistry::instance().useTestDevices("demo");
    err << "vizora: showing the demo devices (Vizora Test Camera, Vizora Test TV Card and Vizora Test\n"
           "vizora: Microphone: a moving test picture and a tone); what you record from them is a real AVI file.\n"
        << "vizora: " << howToUseACamera << "\n";
}

}  // namespace

void chooseCaptureDevices(DemoDevices demo, std::ostream& err) {
    if (demo == DemoDevices::Always) {
        useDemoDevices(err, "To use your camera, start vizora without --demo.");
        return;
    }
    // A test-device script stands in for the machine: its devices are what was asked for.
    const char* script = std::getenv("VIZORA_TEST_DEVICES");
    if (script && *script) return;
    // The system's devices as the window will list them (one more reading of what the device
    // monitor already saw).
    media::DeviceRegistry& registry = media::DeviceRegistry::instance();
    if (!registry.enumerate(media::CLSID_VideoInputDeviceCategory).empty()) return;
    if (demo == DemoDevices::WithoutCamera) {
        err << "vizora: no camera found.\n";
        useDemoDevices(err, "To use a camera, connect it and start vizora again: with a camera there, the same command uses it.");
        return;
    }
    err << "vizora: no camera or other video capture device found: the window's lists stay empty.\n"
           "vizora: Connect a camera and start vizora again, or start 'vizora --demo' to try Vizora with its demo devices.\n";
}

}  // namespace app
