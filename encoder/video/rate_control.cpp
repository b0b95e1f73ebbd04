// Constant-bit-rate control in the three steps of the MPEG-2 test model: picture targets
// from the GOP budget and the complexities of the picture types, macroblock quantisers from
// a virtual buffer modulated by spatial activity, and complexity and buffer updates after
// each picture.
#include "encoder/video/rate_control.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "encoder/stream_time.h"
#include "encoder/video/video_state.h"
#include "kernels/predict.h"
#include "kernels/vlc.h"

namespace tarvik {

namespace {

// Initial complexities per unit of bit rate (160, 60 and 42 over 115) and initial
// virtual buffer fullness per unit of the reaction parameter (10 and 14 over 31).
constexpr double kXiFactor = 160.0 / 115.0;
constexpr double kXpFactor = 60.0 / 115.0;
constexpr double kXbFactor = 42.0 / 115.0;
constexpr double kD0IpFactor = 10.0 / 31.0;
constexpr double kD0bFactor = 14.0 / 31.0;
// Quantiser weight of B pictures against P pictures (the weight of P is 1).
constexpr double kKb = 1.4;
// Activity of the picture before the first one measured.
constexpr double kInitialAvgAct = 400.0;
// Computed quantisers within this distance of the picture's start are taken as the start,
// so the stream does not spend bits on small quantiser changes; below kSnapFloor the
// computed value is always taken.
constexpr int32_t kSnapDistance = 4;
constexpr int32_t kSnapFloor = 8;
constexpr double kMinMquant = 2.0;
constexpr double kMaxMquant = 62.0;
constexpr double kTicksPerSecond = 90000.0;
// The VBV buffer size counts 16,384 bits; the decoder starts with it 7/8 full.
constexpr int64_t kVbvUnitBits = 16384;
constexpr int64_t kVbvStartEighths = 7;
constexpr double kMaxVbvDelay = 65535.0;

double Round(double x) {
    return std::floor(x + 0.5);
}

// An even quantiser 2..62 from a quantiser_scale value; clamped as a double so that no
// out-of-range value is ever converted.
int32_t EvenMquant(double scale) {
    return static_cast<int32_t>(std::clamp(2.0 * Round(scale), kMinMquant, kMaxMquant));
}

} // namespace

double RateControl::StreamBits::Bits() const {
    return video_.writer == nullptr ? 0.0 : video_.writer->BitCount();
}

bool RateControl::StreamBits::PutStuffing(int64_t words) {
    // The cursor word and the one after it must stay writable, hence two words spare.
    if (video_.writer == nullptr || words < 0 || !video_.writer->EnsureRoom(4 * words + 8)) {
        return false;
    }
    PrimBitCursor& c = video_.cursor;
    for (int64_t i = 0; i < words; ++i) {
        primPutBits(&c.word, &c.freeBits, 0, 32);
    }
    const int32_t used = 32 - c.freeBits;
    primPutBits(&c.word, &c.freeBits, 0, (8 - used % 8) % 8);
    return true;
}

RateControl::RateControl(VideoState& video) : video_(video), stream_(video), bits_(&stream_) {}

void RateControl::UseBitsForTest(RateBits* bits) {
    bits_ = bits != nullptr ? bits : &stream_;
}

double RateControl::MacroblockCount() const {
    return static_cast<double>(video_.sizes.mbPerRow) * video_.sizes.mbPerColumn;
}

void RateControl::InitSequence() {
    const double bitRate = video_.sequence.bitRate;
    const double frameRate = video_.sequence.coding.frameRate;
    r = static_cast<int32_t>(Round(2.0 * bitRate / frameRate));
    avgAct = kInitialAvgAct;
    R = 0;
    Xi = static_cast<int64_t>(Round(bitRate * kXiFactor));
    Xp = static_cast<int64_t>(Round(bitRate * kXpFactor));
    Xb = static_cast<int64_t>(Round(bitRate * kXbFactor));
    d0i = static_cast<int64_t>(Round(r * kD0IpFactor));
    d0p = static_cast<int64_t>(Round(r * kD0IpFactor));
    d0b = static_cast<int64_t>(Round(r * kD0bFactor));
    nextIpDelay = 0;
    decodingTime = 0;
}

void RateControl::InitGop(int32_t np, int32_t nb) {
    const double bitRate = video_.sequence.bitRate;
    const double frameRate = video_.sequence.coding.frameRate;
    R += Round((static_cast<double>(np) + nb + 1) * bitRate / frameRate);
    Np = np;
    Nb = nb;
    // The P and B buffers start every GOP empty; the I buffer carries over.
    d0p = 0;
    d0b = 0;
}

void RateControl::InitPicture() {
    // Pictures coded beyond the GOP's plan (at the end of a stream) run the counts out: the
    // type being coded counts at least once and the others never below zero, so the
    // denominators stay positive.
    const int64_t np = std::max(Np, 0);
    const int64_t nb = std::max(Nb, 0);
    const double npXp = static_cast<double>(np * Xp);
    const double nbXb = static_cast<double>(nb * Xb);
    switch (video_.picture.type) {
    case PICTURE_I:
        T = Round(R / (1.0 + npXp / Xi + nbXb / (kKb * Xi)));
        d = static_cast<double>(d0i);
        break;
    case PICTURE_P:
        T = Round(R / (static_cast<double>(std::max(Np, 1)) + nbXb / (kKb * Xp)));
        d = static_cast<double>(d0p);
        break;
    default:
        T = Round(R / (static_cast<double>(std::max(Nb, 1)) + kKb * npXp / Xb));
        d = static_cast<double>(d0b);
        break;
    }
    // At least an eighth of a picture's share of the rate.
    const double floorTarget =
        Round(video_.sequence.bitRate / (8.0 * video_.sequence.coding.frameRate));
    T = std::max(T, floorTarget);
    S = Bits();
    Q = 0;
    actsum = 0;
}

int32_t RateControl::StartMquant() {
    mquant0 = EvenMquant(d * 31.0 / r);
    return mquant0;
}

double RateControl::MacroblockActivity(const uint8_t* mb) const {
    const int32_t w = video_.sizes.codedWidth;
    int32_t a = kernMinVar8x8Of16x16(mb, w, 8 * w);
    if (video_.sequence.coding.progressiveSequence == 0) {
        a = std::min(a, kernMinVar8x8Of16x16(mb, 2 * w, w));
    }
    return static_cast<double>(a) + 1.0;
}

int32_t RateControl::CalcMquant(int32_t j, double activity) {
    const double dj = d + (Bits() - S) - static_cast<double>(j) * T / MacroblockCount();
    const double qj = dj * 31.0 / r;
    actsum += activity;
    const double nAct = (2.0 * activity + avgAct) / (activity + 2.0 * avgAct);
    int32_t mquant = EvenMquant(qj * nAct);
    if (mquant >= kSnapFloor && std::abs(mquant - mquant0) <= kSnapDistance) {
        mquant = mquant0;
    }
    Q += mquant;
    return mquant;
}

bool RateControl::UpdatePicture(int64_t leastBits, int64_t mostBits) {
    const double n = MacroblockCount();
    double s = Bits() - S;
    int64_t bits = -1; // no padding
    if (s / T < lowPercent * 0.01) {
        // Pad up to the stuffing share of the target, in whole 32-bit words.
        const auto v = static_cast<int64_t>(stuffingPercent * 0.01 * T - s);
        bits = v & ~int64_t{31};
    }
    if (leastBits > 0) {
        bits = std::max(bits, leastBits);
    }
    if (bits >= 0) {
        bits = std::min(bits, std::max<int64_t>(0, mostBits)) & ~int64_t{31};
        if (!bits_->PutStuffing(bits / 32)) {
            return false;
        }
        s = Bits() - S;
    }
    S = s;
    R -= s;
    const double x = Round(s * (0.5 * Q / n));
    d = d + s - T;
    avgAct = actsum / n;
    switch (video_.picture.type) {
    case PICTURE_I:
        Xi = static_cast<int64_t>(x);
        d0i = static_cast<int64_t>(d);
        break;
    case PICTURE_P:
        Xp = static_cast<int64_t>(x);
        d0p = static_cast<int64_t>(d);
        Np -= 1;
        break;
    default:
        Xb = static_cast<int64_t>(x);
        d0b = static_cast<int64_t>(d);
        Nb -= 1;
        break;
    }
    return true;
}

int64_t RateControl::VbvBufferBits(int32_t vbvBufferSize) {
    return int64_t{vbvBufferSize} * kVbvUnitBits;
}

int64_t RateControl::VbvStartBits(int32_t vbvBufferSize) {
    return VbvBufferBits(vbvBufferSize) * kVbvStartEighths / 8;
}

uint32_t RateControl::VbvDelay() {
    // One picture period in ticks from the rate code's exact fraction (29.97 is 30000/1001),
    // the one the multiplexer's time stamps follow. For the standard rates it and its half
    // and three halves are exact, so the decoding times never drift.
    const RateFraction rate = ExactFrameRate(video_.sequence.coding.frameRate);
    const double period = static_cast<double>(kStampHz * rate.den) / static_cast<double>(rate.num);
    const PictureValues& p = video_.picture;
    double display = 0;
    if (video_.sequence.coding.progressiveSequence != 0) {
        if (p.repeatFirstField == 0) {
            display = period;
        } else if (p.topFieldFirst == 0) {
            display = 2.0 * period;
        } else {
            display = 3.0 * period;
        }
    } else {
        display = (p.repeatFirstField == 0 ? 2.0 : 3.0) * period / 2.0;
    }
    double delay = display;
    if (p.type != PICTURE_B) {
        delay = nextIpDelay;
        nextIpDelay = display;
    }
    const double bitRate = video_.sequence.bitRate;
    if (decodingTime == 0) {
        const int64_t startBits = VbvStartBits(video_.sequence.coding.vbvBufferSize);
        delay = static_cast<double>(startBits) * kTicksPerSecond / bitRate;
    }
    decodingTime += delay;
    const double vbv = std::floor(decodingTime - Bits() * kTicksPerSecond / bitRate);
    return static_cast<uint32_t>(std::clamp(vbv, 0.0, kMaxVbvDelay));
}

void RateControl::EndOfPictureBits() const {
    char text[64];
    std::snprintf(text, sizeof text, "picture bits %.0f", Bits() - S);
}

void RateControl::PictureStatistics() const {
    char text[128];
    const double n = MacroblockCount();
    std::snprintf(text, sizeof text, "type %d size %.0f target %.0f average mquant %.2f left %.0f",
                  video_.picture.type, S, T, n > 0 ? Q / n : 0.0, R);
}

} // namespace tarvik
