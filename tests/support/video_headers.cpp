// Video header reader: start codes found byte-aligned, fields read most significant bit first.
#include "tests/support/video_headers.h"

namespace testsupport {
namespace {

// Reads bit fields from a byte offset, most significant bit first, across byte borders. Bytes 16
// 01 20 read as two 12-bit fields give 0x160 = 352 and 0x120 = 288. It keeps a reference, so the
// vector must outlive the reader.
class Bits {
  public:
    Bits(const std::vector<std::uint8_t>& b, std::size_t byte) : b_(b), bit_(byte * 8) {}
    int Get(int n) {
        int v = 0;
        for (int i = 0; i < n; ++i, ++bit_) {
            const std::size_t byte = bit_ / 8;
            // Bits past the end read as 0, so a header cut off by the end of the stream gives zero
            // bits instead of an access outside the vector.
            const int bit = byte < b_.size() ? (b_[byte] >> (7 - bit_ % 8)) & 1 : 0;
            v = v << 1 | bit;
        }
        return v;
    }

  private:
    const std::vector<std::uint8_t>& b_;
    std::size_t bit_;
};

// The frame rates of frame_rate_code 1 to 8.
constexpr double kPictureRates[] = {0,  24000.0 / 1001, 24, 25, 30000.0 / 1001, 30,
                                    50, 60000.0 / 1001, 60};

} // namespace

// One pass over the stream: each start code gets its own reader placed just after it, and the
// fields must be read in stream order because every Get moves the position. The scan itself still
// advances byte by byte, whatever the reader consumed.
VideoHeaders ParseVideoHeaders(const std::vector<std::uint8_t>& es) {
    VideoHeaders h;
    int lastCode = -1; // the start code before an extension says whose it is
    for (std::size_t p = 0; p + 4 <= es.size(); ++p) {
        if (es[p] != 0 || es[p + 1] != 0 || es[p + 2] != 1) {
            continue;
        }
        const int code = es[p + 3];
        Bits r(es, p + 4);
        if (code == 0xB3) {
            VideoSequenceHeader s;
            s.width = r.Get(12);
            s.height = r.Get(12);
            s.aspectCode = r.Get(4);
            s.frameRateCode = r.Get(4);
            s.bitRateValue = r.Get(18);
            r.Get(1);
            s.vbvBufferSize = r.Get(10);
            s.constrainedParameters = r.Get(1) != 0;
            if (h.sequenceHeaders++ == 0) {
                h.sequence = s;
            } else {
                const VideoSequenceHeader& f = h.sequence;
                // The stored first header may already hold the extension's 12 bits above bit 17,
                // while a repeated header has just been read without them. The mask compares the
                // low 18 bits only. Sizes and the VBV size are not part of this comparison.
                h.sequenceHeadersAgree = h.sequenceHeadersAgree && s.aspectCode == f.aspectCode &&
                                         s.frameRateCode == f.frameRateCode &&
                                         s.bitRateValue == (f.bitRateValue & 0x3FFFF) &&
                                         s.constrainedParameters == f.constrainedParameters;
            }
        } else if (code == 0xB5) {
            const int id = r.Get(4);
            if (id == 1 && lastCode == 0xB3) {
                h.mpeg2 = true;
                // Only the extension of the first sequence header is merged; those after repeated
                // headers are left unread, so the stored values stay those of the first.
                if (h.sequenceHeaders == 1) {
                    h.profileLevel = r.Get(8);
                    h.progressiveSequence = r.Get(1) != 0;
                    h.chromaFormat = r.Get(2);
                    // The extension bits go above the 12 already read: low bits 0 with extension 1
                    // give a width of 4096. The bit rate and VBV size below are extended the same
                    // way, above 18 and 10 bits.
                    h.sequence.width |= r.Get(2) << 12;
                    h.sequence.height |= r.Get(2) << 12;
                    h.sequence.bitRateValue |= r.Get(12) << 18;
                    r.Get(1);
                    h.sequence.vbvBufferSize |= r.Get(8) << 10;
                }
            } else if (id == 2 && h.sequenceHeaders == 1) {
                h.displayExtension = true;
                h.videoFormat = r.Get(3);
                h.colourDescription = r.Get(1) != 0;
                if (h.colourDescription) {
                    h.colourPrimaries = r.Get(8);
                    h.transferCharacteristics = r.Get(8);
                    h.matrixCoefficients = r.Get(8);
                }
            } else if (id == 8 && lastCode == 0x00 && !h.pictures.empty()) {
                // The picture header was appended when its start code was met, so the extension
                // belongs to the last entry. Its four f_codes replace the values read from the
                // picture header.
                VideoPictureHeader& pic = h.pictures.back();
                pic.fCode[0][0] = r.Get(4);
                pic.fCode[0][1] = r.Get(4);
                pic.fCode[1][0] = r.Get(4);
                pic.fCode[1][1] = r.Get(4);
                r.Get(2); // intra_dc_precision
                pic.pictureStructure = r.Get(2);
                pic.topFieldFirst = r.Get(1) != 0;
                r.Get(6); // frame_pred_frame_dct to repeat_first_field
                r.Get(1); // chroma_420_type
                pic.progressiveFrame = r.Get(1) != 0;
            }
            continue; // an extension keeps the header it extends
        } else if (code == 0xB8) {
            r.Get(25); // time_code
            h.gopClosed.push_back(r.Get(1) != 0);
        } else if (code == 0x00) {
            VideoPictureHeader pic;
            pic.offset = p;
            pic.temporalReference = r.Get(10);
            pic.codingType = r.Get(3);
            pic.vbvDelay = r.Get(16);
            if (pic.codingType == 2 || pic.codingType == 3) {
                r.Get(1);
                pic.fCode[0][0] = r.Get(3);
            }
            if (pic.codingType == 3) {
                r.Get(1);
                pic.fCode[1][0] = r.Get(3);
            }
            h.pictures.push_back(pic);
        }
        if (code != 0xB2) { // user data sits between a header and its extensions
            lastCode = code;
        }
    }
    const std::size_t n = es.size();
    // Looks at the very last four bytes, so anything after the end code, even zero padding, makes
    // this false. The length test comes first to keep n - 4 from wrapping on a short stream.
    h.endsWithSequenceEnd =
        n >= 4 && es[n - 4] == 0 && es[n - 3] == 0 && es[n - 2] == 1 && es[n - 1] == 0xB7;
    return h;
}

bool MeetsMpeg1Constraints(const VideoHeaders& h) {
    const VideoSequenceHeader& s = h.sequence;
    // Guards the table lookup below, which has entries for codes 1 to 8 and an unused 0 in front.
    if (s.frameRateCode < 1 || s.frameRateCode > 8) {
        return false;
    }
    const double rate = kPictureRates[s.frameRateCode];
    // Sizes round up to whole macroblocks. 352x288 gives 22 * 18 = 396, which at 25 pictures per
    // second is exactly the limit of 9900, while 30 per second exceeds it. 352x240 gives 330,
    // which passes even at 30.
    const long macroblocks = long((s.width + 15) / 16) * ((s.height + 15) / 16);
    bool ok = s.width <= 768 && s.height <= 576 && macroblocks <= 396 &&
              double(macroblocks) * rate <= 396.0 * 25.0 && rate <= 30.0 &&
              s.bitRateValue <= 4640 && s.vbvBufferSize <= 20;
    for (const VideoPictureHeader& pic : h.pictures) {
        // Looks at the two entries that hold the MPEG-1 forward and backward codes. An unused code
        // is 0 and passes, and with no pictures the sequence limits alone decide.
        ok = ok && pic.fCode[0][0] <= 4 && pic.fCode[1][0] <= 4;
    }
    return ok;
}

} // namespace testsupport
