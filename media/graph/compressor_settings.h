#pragma once
// The settings a compressor offers (those its settings dialog shows), by name and as text:
// how vizora-record's --set and the benchmarks reach them without knowing the encoder inside.

#include <memory>
#include <string>
#include <vector>

namespace media {

class CompressorSettings {
public:
    virtual ~CompressorSettings() = default;
    // The names of the settings, in the order the dialog shows them.
    virtual std::vector<std::string> names() const = 0;
    virtual bool offers(const std::string& name) const = 0;
    // Sets `name` from `value` as typed; false, with `error` saying what is allowed, for a
    // setting it does not offer or a value of the wrong type or outside the range.
    virtual bool set(const std::string& name, const std::string& value, std::string* error) = 0;
    // Keeps the values for the compressor's later instances in this run, as the dialog's OK does.
    virtual void keep() = 0;
};

}  // namespace media
