#pragma once
// The command line of vizora-record: what it was asked to do, read without touching a device.
// A mistake raises UsageError with a text naming the argument and what is allowed.

#include "graph/interfaces.h"

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace record {

class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One --set: PROPERTY=VALUE, optionally aimed with "video." or "audio." before the property.
struct Setting {
    std::string argument;  // as given, for messages
    enum class Target { Any, Video, Audio } target = Target::Any;
    std::string property;
    std::string value;
};

struct Options {
    enum class Action { Record, Help, Version, ListDevices, ListFormats, ListCompressors, ListLines, Repair };
    Action action = Action::Record;
    std::string listTarget;  // the DEVICE of --list-formats / --list-lines, the FILE of --repair

    std::optional<std::string> video, audio;
    std::optional<int> format, audioFormat, line;
    bool noSound = false;
    std::optional<std::string> videoCompressor, audioCompressor;
    std::vector<Setting> settings;
    std::optional<double> duration;  // seconds
    std::optional<long> tvChannel, tvCountry;
    std::optional<media::TunerInputType> tvInput;
    std::optional<std::string> output;
};

// The channel plans' country without --tv-country: the Czech Republic, as the window proposes.
constexpr long kDefaultTvCountry = 420;

Options parseOptions(const std::vector<std::string>& args);

std::string helpText();

}  // namespace record
