/*
 * Reads a device category from the registry into two parallel lists, names and monikers, and
 * answers positions from them until the next reading. Binding hands the stored moniker back to the
 * registry.
 */
#include "devices/sys_dev_enum.h"

namespace media {
namespace {

// Cuts a UTF-8 name to at most 255 characters without splitting a character.
std::string cutName(const std::string& name) {
    size_t chars = 0;
    for (size_t i = 0; i < name.size(); ++i) {
        // Bytes of the form 10xxxxxx continue a character and any other starts one, so the cut
        // falls just before the 256th start.
        if ((static_cast<unsigned char>(name[i]) & 0xC0) != 0x80) {
            if (chars == 255) return name.substr(0, i);
            ++chars;
        }
    }
    return name;
}

}  // namespace

TSysDevEnum::TSysDevEnum(const GUID& category) { SelectGUIDCategory(category); }

void TSysDevEnum::SelectGUIDCategory(const GUID& category) {
    category_ = category;
    names_.clear();
    monikers_.clear();
    for (auto& d : DeviceRegistry::instance().enumerate(category)) {
        names_.push_back(cutName(d.friendlyName));
        monikers_.push_back(std::move(d.moniker));
    }
}

Moniker TSysDevEnum::GetMoniker(int i) {
    if (i < 0 || i >= CountFilters()) return {};
    return monikers_[size_t(i)];
}

FilterPtr TSysDevEnum::GetBaseFilter(int i) {
    Moniker m = GetMoniker(i);
    if (m.empty()) return nullptr;
    return DeviceRegistry::instance().bind(m);
}

}  // namespace media
