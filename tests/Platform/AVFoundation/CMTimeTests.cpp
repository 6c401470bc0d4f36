/*
 * Tests CMTime arithmetic. Comparisons are exact rationals across different timescales, and the
 * special kinds follow one order: negative infinity, numbers, positive infinity, indefinite,
 * invalid. Further tests cover converting to and from seconds, including NaN, infinity and values
 * too large for the preferred timescale, and range ends as start plus duration.
 */
#include <cmath>

#include <gtest/gtest.h>

#include "AVFoundation/CMTime.h"

namespace {

// expected is the sign CMTimeCompare(lhs, rhs) must return; the loop also checks the swapped pair
// for the negated sign.
struct CompareCase {
    const char* name;
    CMTime lhs;
    CMTime rhs;
    int expected;
};

TEST(CMTime, ComparesExactlyAcrossTimescalesAndOrdersTheSpecialKinds) {
    // 1/10 and 100,000,000/1,000,000,000 are the same tenth of a second and compare equal.
    const CompareCase cases[] = {
        {"same value, other scale", CMTimeMake(1, 10), CMTimeMake(100'000'000, 1'000'000'000), 0},
        {"one tick apart", CMTimeMake(1'000'000'000, 1'000'000'000),
         CMTimeMake(1'000'000'001, 1'000'000'000), -1},
        // Doubles would call these equal; the rational comparison does not.
        {"large values", CMTimeMake(9'007'199'254'740'993, 1), CMTimeMake(9'007'199'254'740'992, 1),
         1},
        {"numeric below +infinity", CMTimeMake(1'000'000, 1), kCMTimePositiveInfinity, -1},
        {"-infinity below numeric", kCMTimeNegativeInfinity, CMTimeMake(-5, 1), -1},
        {"indefinite above +infinity", kCMTimeIndefinite, kCMTimePositiveInfinity, 1},
        {"invalid above all", kCMTimeInvalid, kCMTimeIndefinite, 1},
        {"invalid equals invalid", kCMTimeInvalid, kCMTimeInvalid, 0},
        {"indefinite equals indefinite", kCMTimeIndefinite, kCMTimeIndefinite, 0},
    };
    // 9,007,199,254,740,993 is 2^53 + 1, which a double cannot hold, so the "large values" case
    // passes only with an integer comparison.
    for (const auto& c : cases) {
        EXPECT_EQ(CMTimeCompare(c.lhs, c.rhs), c.expected) << c.name;
        EXPECT_EQ(CMTimeCompare(c.rhs, c.lhs), -c.expected) << c.name << " (swapped)";
    }
}

TEST(CMTime, SecondsRoundTripAndNonNumericTimes) {
    // 0.1 s at a scale of 1,000,000,000 is exactly 100,000,000 ticks.
    const CMTime tenth = CMTimeMakeWithSeconds(0.1, 1'000'000'000);
    EXPECT_EQ(tenth.value, 100'000'000);
    EXPECT_EQ(tenth.timescale, 1'000'000'000);
    EXPECT_DOUBLE_EQ(CMTimeGetSeconds(CMTimeMakeWithSeconds(3723.25, 1'000'000'000)), 3723.25);
    // A value too large for the preferred scale gets a coarser one instead of overflowing.
    const CMTime huge = CMTimeMakeWithSeconds(1e12, 1'000'000'000);
    EXPECT_TRUE(CMTIME_IS_NUMERIC(huge));
    // 1e12 s at the preferred scale would be 1e21 ticks, beyond the 64-bit value range of about
    // 9.2e18, so only closeness to 1e12 is checked.
    EXPECT_NEAR(CMTimeGetSeconds(huge), 1e12, 1.0);

    // NaN seconds and a zero timescale both yield invalid times. Going the other way, invalid and
    // indefinite times both read as NaN seconds.
    EXPECT_TRUE(CMTIME_IS_INVALID(CMTimeMakeWithSeconds(NAN, 600)));
    EXPECT_TRUE(CMTIME_IS_INVALID(CMTimeMake(1, 0)));
    EXPECT_TRUE(std::isnan(CMTimeGetSeconds(kCMTimeInvalid)));
    EXPECT_TRUE(std::isnan(CMTimeGetSeconds(kCMTimeIndefinite)));
    EXPECT_TRUE(CMTIME_IS_INDEFINITE(kCMTimeIndefinite));
    EXPECT_FALSE(CMTIME_IS_NUMERIC(kCMTimeIndefinite));
    EXPECT_TRUE(std::isinf(CMTimeGetSeconds(CMTimeMakeWithSeconds(INFINITY, 600))));
}

TEST(CMTime, RangeEndIsStartPlusDuration) {
    // A duration of 20,000/2,000 is 10 s, so the end is 10 + 10 = 20 s.
    EXPECT_EQ(CMTimeRangeGetEnd(CMTimeRangeMake(CMTimeMake(10, 1), CMTimeMake(20'000, 2'000))),
              CMTimeMake(20, 1));
    // 1/3 + 1/6 = 1/2 is checked exactly, with no rounding.
    EXPECT_EQ(CMTimeRangeGetEnd(CMTimeRangeMake(CMTimeMake(1, 3), CMTimeMake(1, 6))),
              CMTimeMake(1, 2));
    // An indefinite duration gives an indefinite end, an invalid start gives an invalid end, and
    // adding the two infinities gives an invalid time.
    EXPECT_TRUE(
        CMTIME_IS_INDEFINITE(CMTimeRangeGetEnd(CMTimeRangeMake(kCMTimeZero, kCMTimeIndefinite))));
    EXPECT_TRUE(CMTIME_IS_INVALID(CMTimeRangeGetEnd(CMTimeRangeMake(kCMTimeInvalid, kCMTimeZero))));
    EXPECT_TRUE(CMTIME_IS_INVALID(CMTimeAdd(kCMTimePositiveInfinity, kCMTimeNegativeInfinity)));
}

}  // namespace
