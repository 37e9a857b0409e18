#pragma once
// Short synchronous questions to the PulseAudio (or PipeWire-Pulse) server about one source:
// its ports and native sample format, and making a port active. Each call connects, asks and
// disconnects within a bounded time, so a missing or hung server costs at most that time.
// A source's ports are its input lines (IAMAudioInputMixer).

#include "graph/interfaces.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace media::pulse {

struct SourcePort {
    std::string name;
    std::string description;
};

struct SourceInfo {
    std::vector<SourcePort> ports;
    std::string activePort;  // empty when the source has no ports
    std::string sampleFormat;  // GStreamer's name: "S16LE", "F32LE" ...; empty when unknown
    int rate = 0;
    int channels = 0;
    bool monitor = false;  // the monitor of a sink (what the sink plays)
};

constexpr int kQueryTimeoutMs = 1000;

// The source `name`; nullopt when the server cannot be reached in time or has no such source.
std::optional<SourceInfo> querySource(const std::string& name, int timeoutMs = kQueryTimeoutMs);
// Makes `port` the active port of the source; false when the server refused or did not answer.
bool setActivePort(const std::string& source, const std::string& port, int timeoutMs = kQueryTimeoutMs);
// Whether a server answers within the time.
bool serverReachable(int timeoutMs = kQueryTimeoutMs);

// The input line of `source` that is its port `port`: enabled while the port is the active
// one; enabling makes it active (a port is left only by making another one active).
std::shared_ptr<IAMAudioInputMixer> portMixer(const std::string& source, const std::string& port);

}  // namespace media::pulse
