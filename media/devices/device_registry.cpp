#include "devices/device_provider.h"

#include "graph/tfilter_graph.h"

#include <cstdlib>

namespace media {

namespace {

// The graph's source components bind their monikers through the registry. Installed while the
// program starts, before any component can enter a graph; every program that has monikers to
// bind has them from the registry, so this file is always part of it.
[[maybe_unused]] const bool sourceBinderInstalled =
    (setSourceBinder([](const Moniker& moniker) { return DeviceRegistry::instance().bind(moniker); }), true);

}  // namespace

Moniker mpegLayer3Moniker() { return monikerFromString("enc:audio:lamemp3enc"); }

DeviceRegistry& DeviceRegistry::instance() {
    static DeviceRegistry registry;
    return registry;
}

DeviceRegistry::DeviceRegistry() = default;

void DeviceRegistry::ensure() {
    if (initialised_) return;
    initialised_ = true;
    const char* script = std::getenv("VIZORA_TEST_DEVICES");
    if (script && *script) useTestDevices(script);
    if (!capture_) capture_ = makeSystemCaptureProvider();
    if (!compressors_) compressors_ = makeEncoderProvider();
}

void DeviceRegistry::useTestDevices(const std::string& scriptOrDemo) {
    initialised_ = true;
    setupError_.clear();
    // Called before the first reading too (the window's --demo): the compressors are the
    // system's either way.
    if (!compressors_) compressors_ = makeEncoderProvider();
    auto test = makeTestDeviceProvider(scriptOrDemo, &setupError_);
    if (test) {
        capture_ = std::move(test);
        return;
    }
    setupError_ = "VIZORA_TEST_DEVICES: " + setupError_;
    capture_ = makeSystemCaptureProvider();
}

const std::string& DeviceRegistry::setupError() {
    ensure();
    return setupError_;
}

void DeviceRegistry::setProviders(std::unique_ptr<DeviceProvider> capture, std::unique_ptr<DeviceProvider> compressors) {
    ensure();
    if (capture) {
        capture_ = std::move(capture);
        capture_->setChangeHandler(changed_);
        setupError_.clear();  // whatever VIZORA_TEST_DEVICES said no longer applies
    }
    if (compressors) compressors_ = std::move(compressors);
}

std::vector<DeviceEntry> DeviceRegistry::enumerate(const GUID& category) {
    ensure();
    if (category == CLSID_VideoInputDeviceCategory || category == CLSID_AudioInputDeviceCategory)
        return capture_->enumerate(category);
    // A test script may list compressors of its own; they come before the system's.
    std::vector<DeviceEntry> out = capture_->enumerate(category);
    if (capture_->replacesCategory(category)) return out;
    for (auto& e : compressors_->enumerate(category)) out.push_back(std::move(e));
    return out;
}

void DeviceRegistry::setDevicesChangedHandler(std::function<void()> handler) {
    ensure();
    changed_ = std::move(handler);
    capture_->setChangeHandler(changed_);
}

const std::string& DeviceRegistry::readingError() {
    ensure();
    return capture_->readingError();
}

FilterPtr DeviceRegistry::bind(const Moniker& moniker) {
    ensure();
    if (capture_->owns(moniker)) return capture_->bind(moniker);
    if (compressors_->owns(moniker)) return compressors_->bind(moniker);
    return nullptr;
}

}  // namespace media
