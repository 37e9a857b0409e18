#include "graph/lists.h"

namespace media {

void TEnumMediaType::SetPin(const PinPtr& pin) {
    items_.clear();
    std::vector<AM_MEDIA_TYPE> types;
    if (pin && pin->EnumMediaTypes(types) == S_OK) items_ = std::move(types);
}

const AM_MEDIA_TYPE& TEnumMediaType::MediaType(int i) const {
    if (i < 0 || i >= Count()) throw ListIndexError(i);
    return items_[size_t(i)];
}

std::string TEnumMediaType::MediaDescription(int i) const { return describeMediaType(MediaType(i)); }

TPinList::TPinList(const FilterPtr& filter) {
    if (filter) pins_ = filter->EnumPins();
}

const PinPtr& TPinList::Items(int i) const {
    if (i < 0 || i >= Count()) throw ListIndexError(i);
    return pins_[size_t(i)];
}

void TPinList::Delete(int i) {
    if (i < 0 || i >= Count()) throw ListIndexError(i);
    pins_.erase(pins_.begin() + i);
}

void takeOutputPins(TPinList& pins, const std::function<void(const PinPtr&)>& onOutput) {
    for (int i = 0; i < pins.Count();) {
        if (pins.PinInfo(i).dir != PINDIR_OUTPUT) {
            ++i;
            continue;
        }
        onOutput(pins.Items(i));
        pins.Delete(i);
    }
}

const FilterPtr& TFilterList::Items(int i) const {
    if (i < 0 || i >= Count()) throw ListIndexError(i);
    return items_[size_t(i)];
}

}  // namespace media
