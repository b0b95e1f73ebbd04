// Rounding to single precision of a value the generic single-precision code
// holds in double, as where it stores the value in a float and reads it back.
#pragma once

#include <type_traits>

namespace {

// v rounded to float, in its own type (no change when T is float). The empty
// asm makes the float a value of its own: without it GCC 12's SLP vectorizer
// drops a double -> float -> double round trip kept in registers at -O2, and
// the rounding never happens.
template <typename T> [[gnu::always_inline]] inline T roundedToFloat(T v) {
    if constexpr (std::is_same_v<T, float>) {
        return v;
    } else {
        float f = float(v);
        asm("" : "+x"(f));
        return T(f);
    }
}

} // namespace
