#pragma once
// TSysDevEnum: the catalogue of one device category, as it stood at the last reading.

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

    // The moniker of device i in a fresh reading of the category; empty beyond the devices
    // present now.
    Moniker GetMoniker(int i);
    // A new filter instance of device i in a fresh reading; null beyond the devices present.
    FilterPtr GetBaseFilter(int i);

private:
    GUID category_;
    std::vector<std::string> names_;
};

}  // namespace media
