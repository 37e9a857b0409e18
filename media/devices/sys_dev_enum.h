#pragma once
// TSysDevEnum: the catalogue of one device category, as it stood at the last reading. The
// reading holds each device's moniker too: asking some providers for their devices again
// is slow or, with PipeWire, can hang, so a position is answered from what was read.

#include "devices/device_provider.h"

namespace media {

class TSysDevEnum {
public:
    explicit TSysDevEnum(const GUID& category);

    // Makes the category current and reads it afresh, replacing every entry.
    void SelectGUIDCategory(const GUID& category);
    const GUID& category() const { return category_; }

    int CountFilters() const { return int(names_.size()); }
    const std::string& FilterName(int i) const { return names_.at(size_t(i)); }

    // The moniker of device i of the last reading; empty beyond its devices.
    Moniker GetMoniker(int i);
    // A new filter instance of device i of the last reading; null beyond its devices and
    // for a device that is gone.
    FilterPtr GetBaseFilter(int i);

private:
    GUID category_;
    std::vector<std::string> names_;
    std::vector<Moniker> monikers_;
};

}  // namespace media
