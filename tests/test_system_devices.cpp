// The machine's capture devices through GStreamer's device monitor, checked against a real
// PulseAudio server when one is reachable (see docs/test-devices.md, "Real PulseAudio in CI").

#include "devices/device_provider.h"
#include "devices/system_capture_pulse.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <algorithm>

using namespace media;
using testsupport::names;

namespace {

// The server's sources as pactl reports them: an account independent of our own queries.
QJsonArray pactlSources() {
    QProcess pactl;
    pactl.start("pactl", {"-f", "json", "list", "sources"});
    // waitForFinished() is also false when pactl could not be started, so a missing program, a
    // timeout of five seconds and a failing exit all give an empty array, as does output that does
    // not parse as JSON. The PulseAudio test skips on an empty array.
    if (!pactl.waitForFinished(5000) || pactl.exitCode() != 0) return {};
    return QJsonDocument::fromJson(pactl.readAllStandardOutput()).array();
}


// The text form lets two readings be compared as plain vectors, order included, and printed when
// they differ.
std::vector<std::string> monikers(const std::vector<DeviceEntry>& entries) {
    std::vector<std::string> out;
    for (const auto& e : entries) out.push_back(monikerToString(e.moniker));
    return out;
}

}  // namespace

TEST(SystemDevices, readings_areStableAndOwnedBySystemMonikers) {
    auto provider = makeSystemCaptureProvider();
    for (const GUID& category : {CLSID_VideoInputDeviceCategory, CLSID_AudioInputDeviceCategory}) {
        // Two separate enumerations must agree in content and in order. With no devices of a
        // category both are empty and the loop below checks nothing, so the test also passes on a
        // machine without hardware.
        auto first = provider->enumerate(category), second = provider->enumerate(category);
        EXPECT_EQ(names(first), names(second));
        EXPECT_EQ(monikers(first), monikers(second));
        const std::string prefix = category == CLSID_VideoInputDeviceCategory ? "sys:video:" : "sys:audio:";
        for (const auto& e : first) {
            EXPECT_TRUE(monikerToString(e.moniker).starts_with(prefix)) << monikerToString(e.moniker);
            EXPECT_TRUE(provider->owns(e.moniker));
        }
    }
    EXPECT_TRUE(provider->enumerate(CLSID_VideoCompressorCategory).empty());
    // A well-formed moniker for a device that is not there must bind to null.
    EXPECT_FALSE(provider->bind(monikerFromString("sys:video:v4l2:/dev/no-such-camera")));
}

TEST(SystemDevices, pulseSources_areListedBoundWithFormatsAndPortsAsInputLines) {
    if (!pulse::serverReachable()) GTEST_SKIP() << "no PulseAudio server reachable";
    if (!gst_element_factory_find("pulsesrc")) GTEST_SKIP() << "pulsesrc missing";
    const QJsonArray sources = pactlSources();
    if (sources.isEmpty()) GTEST_SKIP() << "pactl lists no sources";

    auto provider = makeSystemCaptureProvider();
    auto entries = provider->enumerate(CLSID_AudioInputDeviceCategory);
    auto listed = names(entries);
    // These start values keep the final comparison true when one kind is absent: without real
    // inputs -1 is below any index, and without monitors the list's size is above every index.
    int lastRealInput = -1, firstMonitor = int(listed.size());
    for (const auto& value : sources) {
        const QJsonObject source = value.toObject();
        const std::string description = source["description"].toString().toStdString();
        SCOPED_TRACE(description);
        auto at = std::find(listed.begin(), listed.end(), description);
        ASSERT_NE(at, listed.end());
        const int index = int(at - listed.begin());
        const bool monitor = !source["monitor_source"].toString().isEmpty();
        if (monitor) firstMonitor = std::min(firstMonitor, index);
        else lastRealInput = std::max(lastRealInput, index);

        // The index was found in the names, so this relies on names() keeping one name per entry
        // in the entries' order.
        FilterPtr filter = provider->bind(entries[size_t(index)].moniker);
        ASSERT_TRUE(filter);
        const auto& pins = filter->EnumPins();
        ASSERT_FALSE(pins.empty());
        EXPECT_EQ(pins[0]->category(), PIN_CATEGORY_CAPTURE);
        std::vector<AM_MEDIA_TYPE> formats;
        EXPECT_EQ(pins[0]->EnumMediaTypes(formats), S_OK);
        ASSERT_FALSE(formats.empty());
        // The native format is the server's sample specification, e.g. "s16le 2ch 44100Hz".
        const std::string param = source["sample_specification"].toString().toStdString();
        // Only the first format is compared, so the native one has to lead the list. Two channels
        // at 44100 give "2ch 44100Hz", which must occur in the specification; the sample format
        // before it is not checked.
        EXPECT_NE(param.find(std::to_string(formats[0].wave.nChannels) + "ch " + std::to_string(formats[0].wave.nSamplesPerSec) + "Hz"),
                  std::string::npos)
            << param;

        const QJsonArray ports = source["ports"].toArray();
        // Pin 0 captures and the server's ports follow in their order, so a source with two ports
        // has three pins and one without ports has just the capture pin. Stopping here on a
        // mismatch keeps the k + 1 index below in range.
        ASSERT_EQ(pins.size(), size_t(1 + ports.size()));
        for (qsizetype k = 0; k < ports.size(); ++k) {
            const PinPtr& line = pins[size_t(k) + 1];
            EXPECT_EQ(line->direction(), PINDIR_INPUT);
            EXPECT_EQ(line->name(), ports[k].toObject()["description"].toString().toStdString());
            auto mixer = queryInterface<IAMAudioInputMixer>(line);
            ASSERT_TRUE(mixer);
            bool enabled = false;
            EXPECT_EQ(mixer->get_Enable(&enabled), S_OK);
            // Exactly the line of the active port may read as enabled. Ports are matched by name
            // here, while the pin carries the port's description.
            EXPECT_EQ(enabled, ports[k].toObject()["name"].toString() == source["active_port"].toString());
        }
    }
    // With real inputs at 0 and 1 and the first monitor at 2, this compares 1 with 2.
    EXPECT_LT(lastRealInput, firstMonitor);  // real inputs come before the monitors of sinks
}
