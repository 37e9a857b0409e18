#pragma once
// The small list classes the handlers work with: media types of a pin, the pins of a filter,
// and a list of filter references.

#include "com/status.h"
#include "graph/filter.h"

#include <functional>
#include <vector>

namespace media {

// TEnumMediaType: an ordered list of media types, each a copy owned by the list.
class TEnumMediaType {
public:
    // Empties the list, then appends every media type the pin offers, in order.
    void SetPin(const PinPtr& pin);
    void Clear() { items_.clear(); }
    int Count() const { return int(items_.size()); }
    const AM_MEDIA_TYPE& MediaType(int i) const;  // ListIndexError outside the list
    std::string MediaDescription(int i) const;

private:
    std::vector<AM_MEDIA_TYPE> items_;
};

// TPinList: the pins of one filter instance in enumeration order.
class TPinList {
public:
    explicit TPinList(const FilterPtr& filter);
    int Count() const { return int(pins_.size()); }
    const PinPtr& Items(int i) const;  // ListIndexError outside the list
    const PinPtr& First() const { return Items(0); }
    PIN_INFO PinInfo(int i) const { return Items(i)->QueryPinInfo(); }
    void Delete(int i);

private:
    std::vector<PinPtr> pins_;
};

// An audio device's pins as the lists use them: each output pin (they give the formats and
// take the chosen one) goes to `onOutput` and leaves `pins`, so that only the input lines
// remain, in their order.
void takeOutputPins(TPinList& pins, const std::function<void(const PinPtr&)>& onOutput);

// TFilterList: an ordered list of references to filters.
class TFilterList {
public:
    void Clear() { items_.clear(); }
    void Add(FilterPtr f) { items_.push_back(std::move(f)); }
    int Count() const { return int(items_.size()); }
    const FilterPtr& Items(int i) const;  // ListIndexError outside the list
    const FilterPtr& Last() const { return Items(Count() - 1); }

private:
    std::vector<FilterPtr> items_;
};

}  // namespace media
