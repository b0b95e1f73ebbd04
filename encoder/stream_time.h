// Exact stream times: the five picture rates with their exact fractions, and times rounded
// to whole 90 kHz time stamps in integer arithmetic.
#pragma once

#include <cmath>
#include <cstdint>

namespace tarvik {

struct StandardFrameRate {
    double nominal;        // the rate a record's frame rate is compared with
    int32_t frameRateCode; // ISO/IEC 13818-2 table 6-4
    int32_t num;           // the code's exact rate is num / den pictures per second
    int32_t den;
    int32_t videoFormat;  // 1 PAL, 2 NTSC
    int32_t colourCoding; // colour_primaries and transfer_characteristics
};

// Checked in this order; a rate matches when it is closer than kFrameRateTolerance.
inline constexpr StandardFrameRate kStandardFrameRates[] = {
    {23.97, 1, 24000, 1001, 2, 4}, {24.0, 2, 24, 1, 2, 4}, {25.0, 3, 25, 1, 1, 5},
    {29.97, 4, 30000, 1001, 2, 4}, {30.0, 5, 30, 1, 2, 4},
};
inline constexpr double kFrameRateTolerance = 0.01;

// The first standard rate that rate matches, or null (also for NaN).
inline const StandardFrameRate* FindFrameRate(double rate) {
    for (const StandardFrameRate& entry : kStandardFrameRates) {
        if (std::fabs(rate - entry.nominal) < kFrameRateTolerance) {
            return &entry;
        }
    }
    return nullptr;
}

// A rate as num / den pictures per second.
struct RateFraction {
    int64_t num = 0;
    int64_t den = 1;
};

// The exact fraction of the standard rate that rate matches. A rate that matches none
// (only components driven without the engine see one) is taken to a thousandth.
inline RateFraction ExactFrameRate(double rate) {
    if (const StandardFrameRate* entry = FindFrameRate(rate)) {
        return {entry->num, entry->den};
    }
    constexpr int64_t kFallbackDen = 1000;
    const double num = std::round(rate * kFallbackDen);
    return {num >= 1.0 && num < 1e12 ? static_cast<int64_t>(num) : 0, kFallbackDen};
}

inline constexpr int64_t kStampHz = 90000;
inline constexpr int64_t kTicksPerStamp = 300; // 27 MHz ticks per 90 kHz stamp

// 27 MHz ticks of the 90 kHz stamp nearest to a / b seconds, halves rounded up; 0 when
// a < 0 or b <= 0. Whole seconds are taken out first, so a may use the whole 64 bits
// while b stays below 2^40.
inline int64_t NearestStampTicks(int64_t a, int64_t b) {
    if (a < 0 || b <= 0) {
        return 0;
    }
    const int64_t seconds = a / b;
    const int64_t rest = a % b;
    const int64_t stamps = kStampHz * seconds + (2 * kStampHz * rest + b) / (2 * b);
    return stamps * kTicksPerStamp;
}

// The time of count picture periods at rate, as NearestStampTicks gives it.
inline int64_t PictureTimeTicks(int64_t count, const RateFraction& rate) {
    return NearestStampTicks(count * rate.den, rate.num);
}

} // namespace tarvik
