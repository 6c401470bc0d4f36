/*
 * Implements rational time arithmetic: construction, conversion to seconds, a total order, and
 * addition or subtraction. Non-numeric kinds (invalid, indefinite, ±infinity) are handled first
 * through their flags and a rank, so the numeric paths only see two finite valid times. Numeric
 * work is done in 128-bit integers, so products and common-scale sums cannot overflow before they
 * are brought back into a 64-bit value and a 32-bit timescale.
 */
#include "AVFoundation/CMTime.h"

#include <cmath>
#include <limits>
#include <numeric>

namespace {

// Rank of the non-numeric kinds in the total order of times.
int kindRank(const CMTime& time) {
    // Invalid is checked first because the other predicates require the valid flag. The ranks are
    // -infinity 0, numeric 1, +infinity 2, indefinite 3, invalid 4.
    if (CMTIME_IS_INVALID(time)) {
        return 4;
    }
    if (CMTIME_IS_INDEFINITE(time)) {
        return 3;
    }
    if (CMTIME_IS_POSITIVE_INFINITY(time)) {
        return 2;
    }
    if (CMTIME_IS_NEGATIVE_INFINITY(time)) {
        return 0;
    }
    return 1;
}

// The non-numeric result of combining two times, or the invalid time when there is none.
bool nonNumericSum(const CMTime& lhs, const CMTime& rhs, bool subtract, CMTime& result) {
    // Invalid beats indefinite, which beats the infinities. The function answers false, leaving
    // `result` untouched, only when both times are numeric.
    if (CMTIME_IS_INVALID(lhs) || CMTIME_IS_INVALID(rhs)) {
        result = kCMTimeInvalid;
        return true;
    }
    if (CMTIME_IS_INDEFINITE(lhs) || CMTIME_IS_INDEFINITE(rhs)) {
        result = kCMTimeIndefinite;
        return true;
    }
    const bool lhsPos = CMTIME_IS_POSITIVE_INFINITY(lhs);
    const bool lhsNeg = CMTIME_IS_NEGATIVE_INFINITY(lhs);
    bool rhsPos = CMTIME_IS_POSITIVE_INFINITY(rhs);
    bool rhsNeg = CMTIME_IS_NEGATIVE_INFINITY(rhs);
    // Subtracting +infinity acts as adding -infinity, so the right side's sign is flipped before
    // the checks.
    if (subtract) {
        std::swap(rhsPos, rhsNeg);
    }
    // Opposite infinities, such as +infinity minus +infinity, have no defined sum.
    if ((lhsPos && rhsNeg) || (lhsNeg && rhsPos)) {
        result = kCMTimeInvalid;
        return true;
    }
    if (lhsPos || rhsPos) {
        result = kCMTimePositiveInfinity;
        return true;
    }
    if (lhsNeg || rhsNeg) {
        result = kCMTimeNegativeInfinity;
        return true;
    }
    return false;
}

CMTime numericSum(const CMTime& lhs, const CMTime& rhs, bool subtract) {
    // Both values are brought to the least common multiple of the scales: 1/2 + 1/3 uses scale 6,
    // giving 3 + 2 = 5/6. The lcm of two 32-bit scales fits in 64 bits, and the 128-bit products
    // cannot overflow.
    const std::int64_t scale = std::lcm<std::int64_t>(lhs.timescale, rhs.timescale);
    __int128 a = static_cast<__int128>(lhs.value) * (scale / lhs.timescale);
    __int128 b = static_cast<__int128>(rhs.value) * (scale / rhs.timescale);
    __int128 sum = subtract ? a - b : a + b;
    __int128 timescale = scale;
    CMTimeFlags flags = kCMTimeFlags_Valid;
    // Halve the scale until both fit; the result is then rounded.
    while (timescale > std::numeric_limits<CMTimeScale>::max() ||
           sum > std::numeric_limits<CMTimeValue>::max() ||
           sum < std::numeric_limits<CMTimeValue>::min()) {
        // Halving stops at scale 1; a sum still out of 64-bit range there becomes the infinity of
        // its sign.
        if (timescale <= 1) {
            return sum > 0 ? kCMTimePositiveInfinity : kCMTimeNegativeInfinity;
        }
        // Integer division truncates toward zero, so each halving may drop half a tick, which the
        // rounded flag records.
        sum /= 2;
        timescale /= 2;
        flags |= kCMTimeFlags_HasBeenRounded;
    }
    return {static_cast<CMTimeValue>(sum), static_cast<CMTimeScale>(timescale), flags, 0};
}

}  // namespace

CMTime CMTimeMake(CMTimeValue value, CMTimeScale timescale) {
    // A zero or negative timescale cannot name a time.
    if (timescale <= 0) {
        return kCMTimeInvalid;
    }
    return {value, timescale, kCMTimeFlags_Valid, 0};
}

CMTime CMTimeMakeWithSeconds(double seconds, CMTimeScale preferredTimescale) {
    if (std::isnan(seconds) || preferredTimescale <= 0) {
        return kCMTimeInvalid;
    }
    if (std::isinf(seconds)) {
        return seconds > 0 ? kCMTimePositiveInfinity : kCMTimeNegativeInfinity;
    }
    CMTimeScale timescale = preferredTimescale;
    constexpr double limit = 9.2e18;  // just below the largest 64-bit value
    // The scale is coarsened only for huge times: 1.5 s at 600 stays 900/600.
    while (std::fabs(seconds * timescale) >= limit && timescale > 1) {
        timescale /= 2;
    }
    const double ticks = std::round(seconds * timescale);
    if (std::fabs(ticks) >= limit) {
        return seconds > 0 ? kCMTimePositiveInfinity : kCMTimeNegativeInfinity;
    }
    CMTime time{static_cast<CMTimeValue>(ticks), timescale, kCMTimeFlags_Valid, 0};
    // Rounding is flagged only when the tick count differs from the exact product: 0.0001 s at 600
    // gives 0.06, rounded to 0 ticks and flagged.
    if (ticks != seconds * timescale) {
        time.flags |= kCMTimeFlags_HasBeenRounded;
    }
    return time;
}

double CMTimeGetSeconds(const CMTime& time) {
    if (CMTIME_IS_NUMERIC(time)) {
        // Relies on numeric times carrying a positive timescale, as CMTimeMake and numericSum
        // produce.
        return static_cast<double>(time.value) / time.timescale;
    }
    if (CMTIME_IS_POSITIVE_INFINITY(time)) {
        return std::numeric_limits<double>::infinity();
    }
    if (CMTIME_IS_NEGATIVE_INFINITY(time)) {
        return -std::numeric_limits<double>::infinity();
    }
    return std::numeric_limits<double>::quiet_NaN();
}

std::int32_t CMTimeCompare(const CMTime& time1, const CMTime& time2) {
    const int rank1 = kindRank(time1);
    const int rank2 = kindRank(time2);
    if (rank1 != rank2) {
        return rank1 < rank2 ? -1 : 1;
    }
    // Two times of the same non-numeric kind are equal, whatever their fields.
    if (rank1 != 1) {
        return 0;
    }
    // Cross-multiplying compares exactly across scales without dividing: 1/2 against 2/4 gives 4
    // against 4, equal. Neither the epoch nor the rounded flag takes part.
    const __int128 lhs = static_cast<__int128>(time1.value) * time2.timescale;
    const __int128 rhs = static_cast<__int128>(time2.value) * time1.timescale;
    return lhs < rhs ? -1 : (lhs > rhs ? 1 : 0);
}

CMTime CMTimeAdd(const CMTime& lhs, const CMTime& rhs) {
    CMTime result;
    if (nonNumericSum(lhs, rhs, false, result)) {
        return result;
    }
    return numericSum(lhs, rhs, false);
}

CMTime CMTimeSubtract(const CMTime& lhs, const CMTime& rhs) {
    CMTime result;
    if (nonNumericSum(lhs, rhs, true, result)) {
        return result;
    }
    return numericSum(lhs, rhs, true);
}
