#pragma once
// Where devices come from. A provider lists the devices of a category in a stable order and
// binds a device's moniker (com/moniker.h) to a new filter instance. Binding makes a new
// element for the device and opens it, so a missing or busy device fails to bind (a null
// filter). The registry is what the graph's source components bind through (see
// graph/tfilter_graph.h, setSourceBinder).

#include "com/guid.h"
#include "com/moniker.h"
#include "graph/filter.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace media {

struct DeviceEntry {
    std::string friendlyName;  // as users know it; the catalogue cuts it to 255 characters
    Moniker moniker;
};

class DeviceProvider {
public:
    virtual ~DeviceProvider() = default;
    // The devices of a category now, in a stable order. Empty for a category it does not serve.
    virtual std::vector<DeviceEntry> enumerate(const GUID& category) = 0;
    // A new filter instance of the device, or null when it cannot be made or opened. The
    // provider only binds monikers it produced.
    virtual FilterPtr bind(const Moniker& moniker) = 0;
    // Whether this provider produced the moniker.
    virtual bool owns(const Moniker& moniker) const = 0;
    // Why the last enumeration could not read the devices (a provider that did not answer in
    // time); empty when it could.
    virtual const std::string& readingError() const {
        static const std::string none;
        return none;
    }
    // Who hears, on the window's thread, that the devices changed as a whole (the PipeWire
    // daemon ended or started), so that lists can be read again. Providers whose devices never
    // change so ignore it.
    virtual void setChangeHandler(std::function<void()> handler) { (void)handler; }
    // Whether this provider's list of a compressor category replaces the system's (a test
    // script that lists its own compressors, or none) instead of coming before it.
    virtual bool replacesCategory(const GUID& category) const {
        (void)category;
        return false;
    }
};

// The machine's capture devices (GStreamer's device monitor: V4L2, PipeWire, PulseAudio, ALSA).
std::unique_ptr<DeviceProvider> makeSystemCaptureProvider();
// The machine's encoders whose output the AVI multiplexer takes and that run here.
std::unique_ptr<DeviceProvider> makeEncoderProvider();
// The product's own test devices from a script path or the word "demo"; null when the script
// cannot be read (the error text then says why).
std::unique_ptr<DeviceProvider> makeTestDeviceProvider(const std::string& scriptOrDemo, std::string* error);

// The providers in use: the capture categories come from the test devices when
// VIZORA_TEST_DEVICES is set, else from the system; the compressor categories from the
// system's encoders unless the test script lists its own.
class DeviceRegistry {
public:
    static DeviceRegistry& instance();
    std::vector<DeviceEntry> enumerate(const GUID& category);
    FilterPtr bind(const Moniker& moniker);
    // Replaces the providers (tests install a script this way). Null keeps the default.
    void setProviders(std::unique_ptr<DeviceProvider> capture, std::unique_ptr<DeviceProvider> compressors);
    // Uses the test devices of a script path or "demo", as VIZORA_TEST_DEVICES names them; a
    // script that cannot be used leaves the system's devices, and the reason as setupError().
    void useTestDevices(const std::string& scriptOrDemo);
    // Why VIZORA_TEST_DEVICES could not be used ("VIZORA_TEST_DEVICES: PATH: řádek N: ..."),
    // empty when it could or is not set. Reads the setting on first use.
    const std::string& setupError();
    // Why the last enumeration of a capture category found no devices to read, empty when
    // it read them.
    const std::string& readingError();
    // Who hears that the capture devices changed (see DeviceProvider::setChangeHandler); it
    // stays with the registry when the providers are replaced. Empty: nobody.
    void setDevicesChangedHandler(std::function<void()> handler);

private:
    DeviceRegistry();
    void ensure();
    bool initialised_ = false;
    std::unique_ptr<DeviceProvider> capture_;
    std::unique_ptr<DeviceProvider> compressors_;
    std::unique_ptr<DeviceProvider> testCompressors_;
    std::string setupError_;
    std::function<void()> changed_;
};

// The moniker of the MPEG Layer-3 entry of the audio compressor category (the audio source
// component's stored setting at load).
Moniker mpegLayer3Moniker();

}  // namespace media
