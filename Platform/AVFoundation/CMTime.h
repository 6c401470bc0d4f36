#pragma once

#include <cstdint>

// A rational time: value / timescale seconds, with flags for the non-numeric kinds.
using CMTimeValue = std::int64_t;
using CMTimeScale = std::int32_t;
using CMTimeEpoch = std::int64_t;
using CMTimeFlags = std::uint32_t;

inline constexpr CMTimeFlags kCMTimeFlags_Valid = 1U << 0;
inline constexpr CMTimeFlags kCMTimeFlags_HasBeenRounded = 1U << 1;
inline constexpr CMTimeFlags kCMTimeFlags_PositiveInfinity = 1U << 2;
inline constexpr CMTimeFlags kCMTimeFlags_NegativeInfinity = 1U << 3;
inline constexpr CMTimeFlags kCMTimeFlags_Indefinite = 1U << 4;

struct CMTime {
    CMTimeValue value = 0;
    CMTimeScale timescale = 0;
    CMTimeFlags flags = 0;
    CMTimeEpoch epoch = 0;
};

inline constexpr CMTime kCMTimeInvalid{};
inline constexpr CMTime kCMTimeZero{0, 1, kCMTimeFlags_Valid, 0};
inline constexpr CMTime kCMTimeIndefinite{0, 0, kCMTimeFlags_Valid | kCMTimeFlags_Indefinite, 0};
inline constexpr CMTime kCMTimePositiveInfinity{
    0, 0, kCMTimeFlags_Valid | kCMTimeFlags_PositiveInfinity, 0};
inline constexpr CMTime kCMTimeNegativeInfinity{
    0, 0, kCMTimeFlags_Valid | kCMTimeFlags_NegativeInfinity, 0};

constexpr bool CMTIME_IS_VALID(const CMTime& time) {
    return (time.flags & kCMTimeFlags_Valid) != 0;
}
constexpr bool CMTIME_IS_INVALID(const CMTime& time) {
    return !CMTIME_IS_VALID(time);
}
constexpr bool CMTIME_IS_INDEFINITE(const CMTime& time) {
    return CMTIME_IS_VALID(time) && (time.flags & kCMTimeFlags_Indefinite) != 0;
}
constexpr bool CMTIME_IS_POSITIVE_INFINITY(const CMTime& time) {
    return CMTIME_IS_VALID(time) && (time.flags & kCMTimeFlags_PositiveInfinity) != 0;
}
constexpr bool CMTIME_IS_NEGATIVE_INFINITY(const CMTime& time) {
    return CMTIME_IS_VALID(time) && (time.flags & kCMTimeFlags_NegativeInfinity) != 0;
}
constexpr bool CMTIME_IS_NUMERIC(const CMTime& time) {
    return (time.flags & (kCMTimeFlags_Valid | kCMTimeFlags_Indefinite |
                          kCMTimeFlags_PositiveInfinity | kCMTimeFlags_NegativeInfinity)) ==
           kCMTimeFlags_Valid;
}

CMTime CMTimeMake(CMTimeValue value, CMTimeScale timescale);
// Rounds to the nearest tick of `preferredTimescale`, choosing a coarser scale only when the
// value would not fit. NaN gives the invalid time, infinities the infinite ones.
CMTime CMTimeMakeWithSeconds(double seconds, CMTimeScale preferredTimescale);
// Seconds of a numeric time; NaN for invalid and indefinite times, ±infinity for infinite ones.
double CMTimeGetSeconds(const CMTime& time);
// -1, 0 or 1. Order: -infinity < numeric times < +infinity < indefinite < invalid; equal kinds
// that are not numeric compare equal; numeric times compare exactly, across timescales.
std::int32_t CMTimeCompare(const CMTime& time1, const CMTime& time2);
CMTime CMTimeAdd(const CMTime& lhs, const CMTime& rhs);
CMTime CMTimeSubtract(const CMTime& lhs, const CMTime& rhs);

inline bool operator==(const CMTime& lhs, const CMTime& rhs) {
    return CMTimeCompare(lhs, rhs) == 0;
}
inline bool operator<(const CMTime& lhs, const CMTime& rhs) {
    return CMTimeCompare(lhs, rhs) < 0;
}
inline bool operator<=(const CMTime& lhs, const CMTime& rhs) {
    return CMTimeCompare(lhs, rhs) <= 0;
}
inline bool operator>(const CMTime& lhs, const CMTime& rhs) {
    return CMTimeCompare(lhs, rhs) > 0;
}
inline bool operator>=(const CMTime& lhs, const CMTime& rhs) {
    return CMTimeCompare(lhs, rhs) >= 0;
}

struct CMTimeRange {
    CMTime start;
    CMTime duration;
};

inline constexpr CMTimeRange kCMTimeRangeInvalid{};

inline CMTimeRange CMTimeRangeMake(CMTime start, CMTime duration) {
    return {start, duration};
}
// The range's end: start plus duration.
inline CMTime CMTimeRangeGetEnd(const CMTimeRange& range) {
    return CMTimeAdd(range.start, range.duration);
}
inline bool operator==(const CMTimeRange& lhs, const CMTimeRange& rhs) {
    return lhs.start == rhs.start && lhs.duration == rhs.duration;
}
