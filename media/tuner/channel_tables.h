#pragma once
// Analog TV channel plans: which picture-carrier frequency a channel number stands for, by
// country (its international dialling code, as tuners on the desktop name countries) and by
// input type (a cable network or an antenna receiving broadcasts).
//
// Broadcast channels keep their published numbers (OIRT R1..R12 as 1..12, CCIR E2..E12 as
// 2..12, UHF 21..69, US 2..69). Cable plans mix several channel series, so their channels are
// numbered 1, 2, 3 ... in frequency order, as cable tables of desktop tuners are.

#include "graph/interfaces.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace media {

struct TvChannel {
    long number;           // the number a user types
    std::uint32_t hz;      // picture carrier
    std::string label;     // the plan's own name: "R1", "S21", "E5", "21" ...
};

struct ChannelPlan {
    const char* name;                  // "OIRT broadcast (D/K)" ...
    std::vector<TvChannel> channels;   // ascending by number
    long minChannel() const { return channels.empty() ? 0 : channels.front().number; }
    long maxChannel() const { return channels.empty() ? 0 : channels.back().number; }
};

// The plan used for a country and input type. Unknown country codes get the Western
// European CCIR plans, the ones most 625-line countries use.
const ChannelPlan& channelPlan(long countryCode, TunerInputType type);

// The picture-carrier frequency of a channel, none when the plan has no such channel.
std::optional<std::uint32_t> channelFrequencyHz(long countryCode, TunerInputType type, long channel);

// Lowest and highest channel number of the plan (channels in between may be missing, as
// 13..20 in European broadcast plans).
struct ChannelRange {
    long min;
    long max;
};
ChannelRange channelRange(long countryCode, TunerInputType type);

// Whether the country has plans of its own (false: it gets the default plans).
bool hasOwnChannelPlans(long countryCode);

}  // namespace media
