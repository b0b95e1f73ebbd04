// Values of the video stream syntax that need no encoder: f_codes from vector magnitudes
// and the variable-length code tables of the macroblock fields.
#pragma once

#include <cstdint>

#include "encoder/video/macroblock.h"

namespace tarvik {

// The smallest f_code whose range holds full-pel magnitude m: 1 below 8, 2 below 16, ...,
// 9 below 2048 (and 9 above, which no search produces).
int32_t FcodeForMagnitude(int32_t magnitude);

// A variable-length code, right-aligned; length 0 marks a value without a code.
struct VlcCode {
    uint32_t code;
    int32_t length;
};

// macroblock_address_increment 1..33 (index 0 unused) and the macroblock escape.
VlcCode AddressIncrementCode(int32_t increment);
inline constexpr VlcCode kMacroblockEscape = {0x008, 11}; // 0000 0001 000
// macroblock_type of flags in a picture of type 1 (I), 2 (P) or 3 (B); length 0 when the
// combination is not a row of that table.
VlcCode MacroblockTypeCode(int32_t pictureType, MacroblockFlags flags);
// coded_block_pattern 0..63.
VlcCode CodedBlockPatternCode(int32_t cbp);
// motion_code -16..16, sign bit included.
VlcCode MotionCode(int32_t motionCode);

} // namespace tarvik
