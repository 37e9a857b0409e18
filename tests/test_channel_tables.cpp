// Channel plans: published picture-carrier frequencies per country and input type.
#include "tuner/channel_tables.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

using media::TunerInputAntenna;
using media::TunerInputCable;
using media::TunerInputType;

namespace {

// One lookup with its expected answer. Because hz 0 is the mark for "no such channel", such a row
// checks that the lookup comes back empty instead of comparing a frequency.
struct Known {
    long country;
    TunerInputType type;
    long channel;
    std::uint32_t hz;  // 0: the plan has no such channel
};

class ChannelTables : public ::testing::TestWithParam<Known> {};

// A case's name in the test list: country, input type and channel, e.g. 420_Antenna_21.
std::string caseName(const ::testing::TestParamInfo<Known>& info) {
    const Known& k = info.param;
    // GoogleTest takes letters, digits and underscores in a case name, so a minus sign has to be
    // spelled out: channel -1 would end in "minus1". Names must also be unique within the suite,
    // so do not add a second row with the same country, input type and channel.
    return std::to_string(k.country) + (k.type == TunerInputCable ? "_Cable_" : "_Antenna_") +
           (k.channel < 0 ? "minus" + std::to_string(-k.channel) : std::to_string(k.channel));
}

TEST_P(ChannelTables, GiveThePublishedFrequency) {
    const Known& k = GetParam();
    auto hz = media::channelFrequencyHz(k.country, k.type, k.channel);
    if (k.hz == 0) {
        EXPECT_FALSE(hz.has_value()) << k.country << "/" << k.type << " channel " << k.channel;
    } else {
        // The fatal assertion ends the case when the lookup is empty, because the next check
        // dereferences the optional.
        ASSERT_TRUE(hz.has_value()) << k.country << "/" << k.type << " channel " << k.channel;
        EXPECT_EQ(*hz, k.hz) << k.country << "/" << k.type << " channel " << k.channel;
    }
}

// Cable channels are running numbers over the listed bands, so the rows sit where one band meets
// the next. For Czech cable, R1 and R2 take 1 and 2, S2..S10 take 3..11, R6..R12 take 12..18,
// S11..S41 take 19..49, and UHF 21..69 takes 50..98; 99 is therefore the first number past the
// end. US cable does not rise with the number: 94 is at 643.25 MHz, 95 drops to 91.25 MHz, and 100
// continues at 649.25 MHz.
INSTANTIATE_TEST_SUITE_P(
    Plans, ChannelTables,
    ::testing::Values(
        // Czech Republic, broadcast: OIRT R1..R12, UHF 21..69
        Known{420, TunerInputAntenna, 1, 49'750'000}, Known{420, TunerInputAntenna, 2, 59'250'000},
        Known{420, TunerInputAntenna, 4, 85'250'000}, Known{420, TunerInputAntenna, 6, 175'250'000},
        Known{420, TunerInputAntenna, 12, 223'250'000}, Known{420, TunerInputAntenna, 21, 471'250'000},
        Known{420, TunerInputAntenna, 69, 855'250'000}, Known{420, TunerInputAntenna, 13, 0},
        Known{420, TunerInputAntenna, 70, 0},
        // Czech Republic, cable: R1, R2, S2..S10, R6..R12, S11..S41, then UHF, numbered in order
        Known{420, TunerInputCable, 1, 49'750'000}, Known{420, TunerInputCable, 3, 112'250'000},
        Known{420, TunerInputCable, 12, 175'250'000}, Known{420, TunerInputCable, 19, 231'250'000},
        Known{420, TunerInputCable, 29, 303'250'000}, Known{420, TunerInputCable, 50, 471'250'000},
        Known{420, TunerInputCable, 98, 855'250'000}, Known{420, TunerInputCable, 99, 0},
        Known{420, TunerInputCable, 0, 0},
        // Germany, broadcast: E2..E12, UHF
        Known{49, TunerInputAntenna, 2, 48'250'000}, Known{49, TunerInputAntenna, 5, 175'250'000},
        Known{49, TunerInputAntenna, 12, 224'250'000}, Known{49, TunerInputAntenna, 40, 623'250'000},
        Known{49, TunerInputAntenna, 1, 0},
        // Germany, cable: K2..K4, S2..S10, K5..K12, S11..S41, UHF
        Known{49, TunerInputCable, 1, 48'250'000}, Known{49, TunerInputCable, 4, 112'250'000},
        Known{49, TunerInputCable, 13, 175'250'000}, Known{49, TunerInputCable, 21, 231'250'000},
        Known{49, TunerInputCable, 31, 303'250'000}, Known{49, TunerInputCable, 51, 463'250'000},
        Known{49, TunerInputCable, 100, 855'250'000},
        // United Kingdom: UHF 21..68
        Known{44, TunerInputAntenna, 21, 471'250'000}, Known{44, TunerInputAntenna, 68, 847'250'000},
        Known{44, TunerInputAntenna, 69, 0}, Known{44, TunerInputAntenna, 5, 0},
        Known{44, TunerInputCable, 30, 543'250'000},
        // United States, broadcast NTSC-M
        Known{1, TunerInputAntenna, 2, 55'250'000}, Known{1, TunerInputAntenna, 4, 67'250'000},
        Known{1, TunerInputAntenna, 5, 77'250'000}, Known{1, TunerInputAntenna, 7, 175'250'000},
        Known{1, TunerInputAntenna, 13, 211'250'000}, Known{1, TunerInputAntenna, 14, 471'250'000},
        Known{1, TunerInputAntenna, 69, 801'250'000}, Known{1, TunerInputAntenna, 1, 0},
        // United States, standard cable
        Known{1, TunerInputCable, 1, 0}, Known{1, TunerInputCable, 2, 55'250'000}, Known{1, TunerInputCable, 14, 121'250'000},
        Known{1, TunerInputCable, 22, 169'250'000}, Known{1, TunerInputCable, 23, 217'250'000},
        Known{1, TunerInputCable, 37, 301'250'000}, Known{1, TunerInputCable, 47, 361'250'000},
        Known{1, TunerInputCable, 94, 643'250'000}, Known{1, TunerInputCable, 95, 91'250'000},
        Known{1, TunerInputCable, 99, 115'250'000}, Known{1, TunerInputCable, 100, 649'250'000},
        Known{1, TunerInputCable, 125, 799'250'000}, Known{1, TunerInputCable, 126, 0}),
    caseName);

// Country 999 stands for a code without plans of its own; its lookups must give the same results
// as country 49.
TEST(ChannelTableDefaults, UnknownCountriesGetTheWesternEuropeanPlans) {
    EXPECT_FALSE(media::hasOwnChannelPlans(999));
    EXPECT_TRUE(media::hasOwnChannelPlans(420));
    // The numbers run past both ends of the German plans, whose cable channels end at 100. Two
    // empty optionals compare equal, so the loop also proves that both countries lack the same
    // channels.
    for (TunerInputType type : {TunerInputCable, TunerInputAntenna})
        for (long ch = -1; ch <= 130; ++ch)
            EXPECT_EQ(media::channelFrequencyHz(999, type, ch), media::channelFrequencyHz(49, type, ch));
}

// A range gives the lowest and highest number of a plan and does not promise that each number
// between them exists: Czech broadcast spans 1 to 69, yet channel 13 has no frequency.
TEST(ChannelTableRanges, MatchThePlans) {
    EXPECT_EQ(media::channelRange(420, TunerInputAntenna).min, 1);
    EXPECT_EQ(media::channelRange(420, TunerInputAntenna).max, 69);
    EXPECT_EQ(media::channelRange(1, TunerInputCable).min, 2);
    EXPECT_EQ(media::channelRange(1, TunerInputCable).max, 125);
    EXPECT_EQ(media::channelRange(44, TunerInputAntenna).min, 21);
}

// No two channels of a plan share a carrier or sit closer than the narrowest channel (6 MHz).
TEST(ChannelTablePlans, HaveNoOverlappingChannels) {
    for (long country : {420L, 49L, 44L, 1L})
        for (TunerInputType type : {TunerInputCable, TunerInputAntenna}) {
            const auto& plan = media::channelPlan(country, type);
            std::set<std::uint32_t> hz;
            // The set drops duplicates, so two channels on one carrier make it smaller than the
            // channel list. It also sorts by frequency, which the gap check below relies on, since
            // channel numbers need not follow frequency order.
            for (const auto& c : plan.channels) hz.insert(c.hz);
            EXPECT_EQ(hz.size(), plan.channels.size()) << plan.name;
            std::uint32_t prev = 0;
            for (std::uint32_t f : hz) {
                // Zero means there is no lower neighbour yet. From the second carrier on,
                // ascending order keeps the unsigned subtraction from wrapping. A gap of exactly 6
                // MHz passes, as between US cable 99 at 115.25 MHz and 14 at 121.25 MHz.
                if (prev) {
                    EXPECT_GE(f - prev, 6'000'000u) << plan.name << " at " << f;
                }
                prev = f;
            }
        }
}

}  // namespace
