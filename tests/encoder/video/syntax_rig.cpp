// The syntax tests' encoder set-up.
#include "tests/encoder/video/syntax_rig.h"

#include <cmath>

namespace tarvik::test {

// Prepares an encoder for one stream form and turns what it wrote into something tests can
// compare. The constructor passes the form through FrameRateCode and EngineCodingValues into Init
// and SetCodingParams before it may call Start. After a test has driven the syntax writers,
// TakeAll pads and drains the stream, and BitsOf renders a bit range of those bytes as text.
VideoCodingValues EngineCodingValues(int32_t streamKind, double frameRate) {
    const bool mpeg1 = streamKind == MUX_TYPE_MPEG1 || streamKind == MUX_TYPE_VCD;
    const bool pal = std::fabs(frameRate - 25.0) < 0.01;
    VideoCodingValues v;
    v.streamKind = streamKind;
    v.initialVbvDelay = 0;
    v.progressiveSequence = mpeg1 ? 1 : 0;
    v.frameRate = frameRate;
    v.progressiveFrame = mpeg1 ? 1 : 0;
    v.intraDcPrecision = mpeg1 ? 0 : 1;
    v.constantBitRate = 1;
    v.vbvDelayAllOnes = mpeg1 ? 1 : 0;
    v.vbvBufferSize = mpeg1 ? 20 : 112;
    v.fixedQuantiserScale = 4;
    v.constrainedParameters = mpeg1 ? 1 : 0;
    v.aspectRatioCode = mpeg1 ? 8 : 2;
    v.transferCharacteristics = pal ? 5 : 4;
    v.colourPrimaries = pal ? 5 : 4;
    v.videoFormat = pal ? 1 : 2;
    return v;
}

int32_t FrameRateCode(double frameRate) {
    const double rates[] = {23.976, 24.0, 25.0, 29.97, 30.0};
    for (int32_t i = 0; i < 5; ++i) {
        // The tolerance also accepts 30000/1001 as 29.97 (code 4), yet keeps 23.976 and 24.0
        // apart, which differ by 0.024. An unlisted rate gives 0.
        if (std::fabs(frameRate - rates[i]) < 0.01) {
            return i + 1;
        }
    }
    return 0;
}

SyntaxRig::SyntaxRig(const SyntaxForm& form, bool start) {
    encoder_ = MakeComponent<VideoEncoder>();
    if (encoder_ == nullptr) {
        return;
    }
    const bool mpeg1 = form.streamKind == MUX_TYPE_MPEG1 || form.streamKind == MUX_TYPE_VCD;
    encoder_->Init(1, mpeg1 ? 1150000.0 : 2376000.0, FrameRateCode(form.frameRate), form.width,
                   form.height, 15, 1000);
    encoder_->SetCodingParams(EngineCodingValues(form.streamKind, form.frameRate));
    // With start false the encoder is configured but Start is not called, so started stays false,
    // as it does when no encoder could be made.
    started = start && encoder_->Start();
}

SyntaxRig::~SyntaxRig() {
    if (encoder_ != nullptr) {
        encoder_->FreeWriter();
        DestroyComponent(encoder_);
    }
}

std::vector<uint8_t> SyntaxRig::TakeAll() {
    // Pads first so that bits of an unfinished last byte come out too.
    encoder_->AlignToByte();
    std::vector<uint8_t> bytes;
    uint8_t buffer[4096];
    for (;;) {
        const int32_t got = state().writer->ReadBytesToEnd(buffer, sizeof buffer);
        if (got <= 0) {
            break;
        }
        bytes.insert(bytes.end(), buffer, buffer + got);
    }
    return bytes;
}

std::string BitsOf(const std::vector<uint8_t>& bytes, int64_t from, int64_t to) {
    std::string text;
    for (int64_t i = from; i < to; ++i) {
        const auto byte = static_cast<size_t>(i / 8);
        // Bits count from the most significant end: bit 10 is byte 1 shifted right by 5. Positions
        // past the end read as 0.
        const bool bit = byte < bytes.size() && ((bytes[byte] >> (7 - i % 8)) & 1) != 0;
        text += bit ? '1' : '0';
    }
    return text;
}

} // namespace tarvik::test
