// The buffer guard of the constant-bit-rate control: keeps every picture within what the
// video buffer verifier holds at the picture's decoding time, and the buffer below its size.
#pragma once

#include <cstdint>

namespace tarvik {

// How a macroblock is coded, from what the rate control asks down to the least the
// syntax allows.
enum class GuardLevel : int32_t {
    Tm5,            // the rate control's quantiser
    Raised,         // a coarser quantiser, up to the largest
    NoCoefficients, // predicted macroblocks keep their motion and code no block; intra
                    // macroblocks of predicted pictures become predicted; I pictures
                    // keep the DC coefficients alone
    Least,          // predicted pictures skip wherever the syntax lets them (the zero
                    // vector in P pictures, the previous macroblock's motion in B ones)
};

struct GuardChoice {
    GuardLevel level = GuardLevel::Tm5;
    int32_t mquant = 0; // for Tm5 and Raised
};

// The zero stuffing a finished picture must at least get, so the buffer does not overflow
// before the next picture is decoded, and the most it may get; whole 32-bit words.
struct GuardStuffing {
    int64_t leastBits = 0;
    int64_t mostBits = INT64_MAX;
};

// What the guard did since the sequence start, for tests and diagnostics.
struct GuardCounts {
    int64_t picturesChanged = 0; // pictures with a macroblock coded below the rate control
    int64_t raised = 0;          // macroblocks with a coarser quantiser
    int64_t withoutCoefficients = 0;
    int64_t least = 0;
    int64_t rewound = 0; // macroblocks coded again lower because they did not fit
    int64_t stuffedPictures = 0;
    int64_t stuffingBits = 0;
};

// The model: the stream enters the buffer at the sequence's bit rate B from its first bit,
// and picture n (in coding order) leaves it at t0 + n / F. Two such buffers bound the
// stream. The one the headers describe (vbv_buffer_size, and the vbv_delay of the MPEG-2
// forms) decodes the first picture when it is 7/8 full. The multiplex decodes it a fixed
// delay after the stream starts and carries the video at no less than B; where that delay
// is the shorter, the multiplex's decoding times are the ones a picture must meet.
//
// Per picture, the guard allows the bits the buffer holds at its decoding time (all of the
// picture's bits must have arrived), less a floor that keeps room for the next I picture so
// that hard content cannot spend the buffer for good. Per macroblock it shares what is left
// of that allowance among the macroblocks still to code: while the share covers the rate
// control's plan nothing changes; below it the quantiser rises as far as the share asks
// (bits falling as the quantiser rises), and where even the largest quantiser would cost
// more than the share, as far as the guard has seen, the macroblock loses its coefficients
// or is coded with the least the syntax allows. Whatever the corridor says, a macroblock is only
// kept if the rest of the picture still fits at the least the syntax allows; a macroblock that
// might break that is coded on a mark and coded again lower when it did.
class VbvGuard {
  public:
    struct Sequence {
        double bitRate = 0;        // bit/s
        double frameRate = 0;      // pictures per second
        int32_t vbvBufferSize = 0; // units of 16384 bits
        bool vbvDelayWritten = false;
        // The multiplex's decoding time of the first picture after the stream's first
        // byte, seconds; 0 when no multiplex bounds the stream.
        double multiplexDelay = 0;
    };

    struct Picture {
        int32_t codingIndex = 0;
        int32_t type = 0;       // 1 I, 2 P, 3 B
        double startBits = 0;   // where the picture's headers begin
        int32_t untilNextI = 1; // pictures from the next one up to the next I, inclusive
        int32_t mbPerRow = 0;
        int32_t mbRows = 0;
        int32_t intraDcPrecision = 0; // 0 8 bits, 1 9 bits
        int32_t largestFcode = 1;     // of the picture's motion vectors
        double rateTarget = 0;        // the bits the rate control plans for the picture
        double headerBits = 0;        // written before its first slice
    };

    void InitSequence(const Sequence& sequence);
    void BeginPicture(const Picture& picture);

    // Before macroblock j, with spent bits of the picture so far (its headers included) and
    // the rate control's mquant: how to code it.
    GuardChoice Decide(int32_t j, double spent, int32_t tm5Mquant) const;
    // True when macroblock j, coded with anything but the least, might leave too little
    // for the rest: it is then coded on a mark.
    bool AtRisk(int32_t j, double spent) const;
    // After macroblock j: whether the rest of the picture still fits.
    bool Fits(int32_t j, double spent) const;
    // The next lower choice after one that did not fit.
    GuardChoice Lower(const GuardChoice& choice) const;
    // The choice a macroblock was finally coded with and the bits it took; rewound when it
    // was coded again.
    void Count(const GuardChoice& choice, bool rewound, double bits);
    // After the last slice, with the picture's spent bits.
    GuardStuffing EndPicture(double spent);

    bool Active() const { return active_; }
    const GuardCounts& Counts() const { return counts_; }
    // The current picture's allowance and the end of its corridor, for tests.
    double Limit() const { return limit_; }
    double Target() const { return target_; }

  private:
    // Bits of macroblocks j.. and their slice headers at the least level.
    double LeastBitsFrom(int32_t j) const;

    Sequence seq_;
    bool active_ = false;
    double picturePeriodBits_ = 0; // B / F
    double headerStartFill_ = 0;   // bits in the headers' buffer when picture 0 is decoded
    double guardStartFill_ = 0;    // the same for the buffer the guard keeps
    double iPictureFill_ = 0;      // the level the guard keeps for each I picture
    double mostFill_ = 0;          // the most the headers' buffer may hold

    Picture picture_;
    int32_t macroblocks_ = 0;
    double limit_ = 0;  // bits the picture may take
    double target_ = 0; // the end of the corridor
    // Least-coded macroblocks, at most: intra ones, predicted ones at a row's start or end,
    // and other predicted ones.
    double leastIntra_ = 0, leastRowEnd_ = 0, leastInner_ = 0;
    int32_t rightColumnsB_ = 0; // B macroblocks before a row's last that may be coded
    bool changed_ = false;
    GuardCounts counts_;
    // Running means of a macroblock's bits, by picture type.
    struct Learned {
        double coarsestBits = 0; // at the largest quantiser; 0 before one was coded
        double noCoefficientBits = 0;
    };
    Learned learned_[4];
};

} // namespace tarvik
