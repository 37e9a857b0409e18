// The recording clock's text for graph positions.
#include "recording_clock.h"

#include <gtest/gtest.h>

using ui::formatRecordingClock;

TEST(RecordingClock, formatsPositionsAsTimeOfDay) {
    struct Case {
        std::int64_t position;
        const char* text;
    } cases[] = {
        {0, "00:00:00:000"},
        {12'345'678, "00:00:01:234"},
        {19'999, "00:00:00:001"},  // truncated, not rounded
        {90'000'000'000, "02:30:00:000"},
        {25LL * 3600 * 10'000'000, "01:00:00:000"},  // after 24 hours the hours start again
        {86'399'999LL * 10'000, "23:59:59:999"},
    };
    for (const auto& c : cases) EXPECT_EQ(formatRecordingClock(c.position).toStdString(), c.text) << c.position;
}

TEST(RecordingClock, usesTheGivenSeparator) {
    EXPECT_EQ(formatRecordingClock(12'345'678, QChar('.')).toStdString(), "00.00.01.234");
}
