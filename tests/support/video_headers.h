// A reader of the headers in an MPEG-1 (ISO/IEC 11172-2 2.4.2) or MPEG-2 (ISO/IEC 13818-2
// 6.2) video elementary stream: sequence header and extensions, GOP headers, picture headers
// and picture coding extensions. Slices are skipped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace testsupport {

struct VideoSequenceHeader {
    int width = 0, height = 0; // with the MPEG-2 size extensions
    int aspectCode = 0;
    int frameRateCode = 0;
    int bitRateValue = 0;  // 18 bits (plus the extension's 12 above them in MPEG-2)
    int vbvBufferSize = 0; // 10 bits (plus the extension's 8 above them in MPEG-2)
    bool constrainedParameters = false;
};

struct VideoPictureHeader {
    std::size_t offset = 0; // of its start code in the elementary stream
    int temporalReference = 0;
    int codingType = 0; // 1 I, 2 P, 3 B
    int vbvDelay = 0;
    // MPEG-1: forward in [0][0], backward in [1][0] (0 where the type has none).
    // MPEG-2: the four f_codes of the picture coding extension.
    int fCode[2][2] = {};
    int pictureStructure = 0; // MPEG-2 only
    bool topFieldFirst = false;
    bool progressiveFrame = false;
};

struct VideoHeaders {
    bool mpeg2 = false;           // a sequence extension follows the first sequence header
    VideoSequenceHeader sequence; // the first one
    int sequenceHeaders = 0;      // every repetition counted
    bool sequenceHeadersAgree = true;
    // MPEG-2 sequence extension.
    int profileLevel = 0;
    bool progressiveSequence = false;
    int chromaFormat = 0;
    // MPEG-2 sequence display extension.
    bool displayExtension = false;
    int videoFormat = 0;
    bool colourDescription = false;
    int colourPrimaries = 0, transferCharacteristics = 0, matrixCoefficients = 0;
    std::vector<bool> gopClosed; // closed_gop of each GOP header
    std::vector<VideoPictureHeader> pictures;
    bool endsWithSequenceEnd = false; // the last four bytes are 00 00 01 B7
};

VideoHeaders ParseVideoHeaders(const std::vector<std::uint8_t>& es);

// ISO/IEC 11172-2 2.4.3.2: what a stream with these headers must keep to set
// constrained_parameters_flag (size, macroblock rate, picture rate, bit rate, VBV size and
// f_codes of every picture).
bool MeetsMpeg1Constraints(const VideoHeaders& headers);

} // namespace testsupport
