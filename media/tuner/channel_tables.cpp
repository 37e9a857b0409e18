#include "tuner/channel_tables.h"

#include <algorithm>

namespace media {
namespace {

constexpr std::uint32_t MHz(double mhz) { return static_cast<std::uint32_t>(mhz * 1e6 + 0.5); }

// A run of channels `count` long, evenly spaced from `firstHz`. `plan` numbers them from
// `firstNumber`; their labels are `prefix` followed by `firstLabel`, `firstLabel + 1` ...
struct Series {
    const char* prefix;
    int firstLabel;
    int count;
    double firstMHz;
    double stepMHz;
};

// Broadcast plan: each series keeps its published numbers (the label number is the channel).
ChannelPlan broadcastPlan(const char* name, std::initializer_list<Series> series) {
    ChannelPlan plan{name, {}};
    for (const Series& s : series)
        for (int i = 0; i < s.count; ++i)
            plan.channels.push_back({s.firstLabel + i, MHz(s.firstMHz + i * s.stepMHz),
                                     s.prefix + std::to_string(s.firstLabel + i)});
    return plan;
}

// Cable plan: the series in frequency order, numbered 1, 2, 3 ...
ChannelPlan cablePlan(const char* name, std::initializer_list<Series> series) {
    ChannelPlan plan = broadcastPlan(name, series);
    std::stable_sort(plan.channels.begin(), plan.channels.end(),
                     [](const TvChannel& a, const TvChannel& b) { return a.hz < b.hz; });
    long n = 1;
    for (TvChannel& c : plan.channels) c.number = n++;
    return plan;
}

// The CCIR series shared by European plans. Cable special channel S1 (104-111 MHz) lies
// in the FM radio band and is not used on cable networks; their plans start at S2.
constexpr Series kUhf{"", 21, 49, 471.25, 8};               // 21..69, 470-862 MHz
constexpr Series kCcirBand1{"E", 2, 3, 48.25, 7};           // E2..E4
constexpr Series kCcirBand3{"E", 5, 8, 175.25, 7};          // E5..E12
constexpr Series kCableMidband{"S", 2, 9, 112.25, 7};       // S2..S10
constexpr Series kCableSuperband{"S", 11, 10, 231.25, 7};   // S11..S20
constexpr Series kCableHyperband{"S", 21, 21, 303.25, 8};   // S21..S41
// OIRT (System D/K) VHF channels: R1, R2 in band I, R3..R5 in band II, R6..R12 in band III.
constexpr Series kOirtBand1{"R", 1, 2, 49.75, 9.5};          // R1 49.75, R2 59.25
constexpr Series kOirtBand2{"R", 3, 3, 77.25, 8};            // R3 77.25, R4 85.25, R5 93.25
constexpr Series kOirtBand3{"R", 6, 7, 175.25, 8};           // R6..R12

const ChannelPlan& oirtBroadcast() {
    static const ChannelPlan plan =
        broadcastPlan("OIRT broadcast (D/K)", {kOirtBand1, kOirtBand2, kOirtBand3, kUhf});
    return plan;
}

// Czech and Slovak cable networks carry the OIRT band I and III channels together with the
// CCIR cable special channels and the UHF channels; band II (R3..R5) clashes with FM radio.
const ChannelPlan& oirtCable() {
    static const ChannelPlan plan =
        cablePlan("OIRT/CCIR cable (D/K)",
                  {kOirtBand1, kCableMidband, kOirtBand3, kCableSuperband, kCableHyperband, kUhf});
    return plan;
}

const ChannelPlan& ccirBroadcast() {
    static const ChannelPlan plan = broadcastPlan("CCIR broadcast (B/G)", {kCcirBand1, kCcirBand3, kUhf});
    return plan;
}

const ChannelPlan& ccirCable() {
    static const ChannelPlan plan =
        cablePlan("CCIR cable (B/G)",
                  {kCcirBand1, kCableMidband, kCcirBand3, kCableSuperband, kCableHyperband, kUhf});
    return plan;
}

// The United Kingdom broadcasts 625-line System I on UHF only, channels 21..68; its analog
// cable networks used the same UHF raster.
const ChannelPlan& ukBroadcast() {
    static const ChannelPlan plan = broadcastPlan("UK UHF (I)", {{"", 21, 48, 471.25, 8}});
    return plan;
}

const ChannelPlan& ukCable() {
    static const ChannelPlan plan = broadcastPlan("UK cable (I)", {{"", 21, 48, 471.25, 8}});
    return plan;
}

// NTSC-M broadcast: VHF low 2..6 (with the gap at 72-76 MHz), VHF high 7..13, UHF 14..69.
const ChannelPlan& usBroadcast() {
    static const ChannelPlan plan = broadcastPlan(
        "US broadcast (NTSC-M)",
        {{"", 2, 3, 55.25, 6}, {"", 5, 2, 77.25, 6}, {"", 7, 7, 175.25, 6}, {"", 14, 56, 471.25, 6}});
    return plan;
}

// US cable, standard (EIA/CEA-542) plan: the channel numbers are the plan's own, so this
// table keeps them rather than renumbering. The standard plan has no channel 1 (72-78 MHz
// would overlap channel 5); only the HRC and IRC plans, which shift the carriers, use it.
const ChannelPlan& usCable() {
    static const ChannelPlan plan = broadcastPlan("US cable (NTSC-M, standard)",
                                                  {{"", 2, 3, 55.25, 6},       // 2..4
                                                   {"", 5, 2, 77.25, 6},       // 5..6
                                                   {"", 7, 7, 175.25, 6},      // 7..13
                                                   {"", 14, 9, 121.25, 6},     // 14..22 midband
                                                   {"", 23, 14, 217.25, 6},    // 23..36 superband
                                                   {"", 37, 58, 301.25, 6},    // 37..94 hyperband
                                                   {"", 95, 5, 91.25, 6},      // 95..99 (90-120 MHz)
                                                   {"", 100, 26, 649.25, 6}});  // 100..125
    return plan;
}

struct CountryPlans {
    long code;
    const ChannelPlan& (*cable)();
    const ChannelPlan& (*antenna)();
};

constexpr CountryPlans kCountries[] = {
    {420, oirtCable, oirtBroadcast},   // Czech Republic
    {421, oirtCable, oirtBroadcast},   // Slovakia
    {49, ccirCable, ccirBroadcast},    // Germany
    {43, ccirCable, ccirBroadcast},    // Austria
    {41, ccirCable, ccirBroadcast},    // Switzerland
    {31, ccirCable, ccirBroadcast},    // the Netherlands
    {44, ukCable, ukBroadcast},        // the United Kingdom
    {1, usCable, usBroadcast},         // the United States (and Canada)
};

const CountryPlans* findCountry(long code) {
    for (const CountryPlans& c : kCountries)
        if (c.code == code) return &c;
    return nullptr;
}

}  // namespace

const ChannelPlan& channelPlan(long countryCode, TunerInputType type) {
    const CountryPlans* c = findCountry(countryCode);
    if (!c) return type == TunerInputCable ? ccirCable() : ccirBroadcast();
    return type == TunerInputCable ? c->cable() : c->antenna();
}

std::optional<std::uint32_t> channelFrequencyHz(long countryCode, TunerInputType type, long channel) {
    for (const TvChannel& c : channelPlan(countryCode, type).channels)
        if (c.number == channel) return c.hz;
    return std::nullopt;
}

ChannelRange channelRange(long countryCode, TunerInputType type) {
    const ChannelPlan& plan = channelPlan(countryCode, type);
    return {plan.minChannel(), plan.maxChannel()};
}

bool hasOwnChannelPlans(long countryCode) { return findCountry(countryCode) != nullptr; }

}  // namespace media
