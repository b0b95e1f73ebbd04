// Sound resources ('snd '): a movie's sound put into one, and the format read back out of one.
//
// Layout, big-endian: format 1 with one data format (sampled sound, mono or stereo
// initialisation) and one buffer command whose parameter is the offset of the sound header.
// The header is a standard one (22 bytes, 8-bit mono offset binary) or an extended one (64
// bytes, any channel count and sample size, signed samples); the samples follow it.
#include "platform/movietoolbox/toolbox_internal.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace platform::mtb {
namespace {

constexpr uint16_t kFormat1 = 1;
constexpr uint16_t kFormat2 = 2;
constexpr uint16_t kSampledSynth = 5;
constexpr uint32_t kInitMono = 0x80;
constexpr uint32_t kInitStereo = 0xC0;
constexpr uint16_t kDataOffsetFlag = 0x8000;
constexpr uint16_t kSoundCmd = 80;
constexpr uint16_t kBufferCmd = 81;
constexpr uint8_t kStandardHeader = 0x00;
constexpr uint8_t kExtendedHeader = 0xFF;
constexpr uint8_t kMiddleC = 60;
constexpr size_t kStandardHeaderBytes = 22;
constexpr size_t kExtendedHeaderBytes = 64;
// Format, data format count, one data format (id and initialisation), command count, one
// command (number, two parameters).
constexpr size_t kResourceHeadBytes = 2 + 2 + 2 + 4 + 2 + 2 + 2 + 4;
// The largest resource this makes: its sizes and offsets are 32-bit.
constexpr int64_t kMaxResourceBytes = 0x7FFFFFFF;
// Frames decoded at a time while making one.
constexpr uint32_t kReadFrames = 4096;

void put16(std::vector<char>& b, uint32_t v) {
    b.push_back(char(v >> 8));
    b.push_back(char(v));
}
void put32(std::vector<char>& b, uint32_t v) {
    put16(b, v >> 16);
    put16(b, v & 0xFFFF);
}
uint32_t get16(const std::vector<char>& b, size_t at) {
    return (uint32_t(uint8_t(b[at])) << 8) | uint8_t(b[at + 1]);
}
uint32_t get32(const std::vector<char>& b, size_t at) {
    return (get16(b, at) << 16) | get16(b, at + 2);
}

// An 80-bit extended float (sign and 15-bit exponent, 64-bit mantissa with its integer bit) of
// a positive whole number, as AIFF writes sample rates.
void putExtended(std::vector<char>& b, uint32_t v) {
    uint16_t exponent = 0;
    uint64_t mantissa = 0;
    if (v > 0) {
        int shift = 0;
        while (!(uint64_t(v) << shift & (uint64_t(1) << 63)))
            ++shift;
        mantissa = uint64_t(v) << shift;
        exponent = uint16_t(16383 + 63 - shift);
    }
    put16(b, exponent);
    put32(b, uint32_t(mantissa >> 32));
    put32(b, uint32_t(mantissa));
}

} // namespace

OSErr soundResourceOf(MovieSource& source, TimeValue start, TimeValue duration,
                      std::vector<char>* resource) {
    if (source.timeScale <= 0 || start < 0 || duration < 0)
        return paramErr;
    if (source.soundRate <= 0)
        return soundSupportNotAvailableErr;
    const int rate = source.soundRate;
    const int channels = std::min(source.soundChannels, 2);
    const int64_t first = mulDivRound(start, rate, source.timeScale);
    // Within the movie: its sound may run on past the end.
    const int64_t last = std::min<int64_t>(int64_t(start) + duration, source.duration);
    const int64_t end = mulDivFloor(std::max<int64_t>(last, 0), rate, source.timeScale);
    const int64_t room =
        (kMaxResourceBytes - int64_t(kResourceHeadBytes + kExtendedHeaderBytes)) / (2 * channels);
    const int64_t wanted = std::clamp<int64_t>(end - first, 0, room);
    OSErr err = noErr;
    auto sound = source.openSound(rate, channels, first, &err);
    if (!sound)
        return err;
    // The sound as it is, up to its end: no silence is made up.
    std::vector<int16_t> pcm;
    std::vector<int16_t> chunk(size_t(kReadFrames) * channels);
    for (int64_t done = 0; done < wanted;) {
        const auto n = uint32_t(std::min<int64_t>(kReadFrames, wanted - done));
        const uint32_t got = sound->read(chunk.data(), n);
        pcm.insert(pcm.end(), chunk.begin(), chunk.begin() + ptrdiff_t(size_t(got) * channels));
        done += got;
        if (got < n)
            break;
    }
    const auto frames = uint32_t(pcm.size() / size_t(channels));
    // Rates above what 16.16 holds are kept at its largest whole value.
    const uint32_t fixedRate = uint32_t(std::min(rate, 0xFFFF)) << 16;

    std::vector<char>& b = *resource;
    b.clear();
    put16(b, kFormat1);
    put16(b, 1);
    put16(b, kSampledSynth);
    put32(b, channels == 2 ? kInitStereo : kInitMono);
    put16(b, 1);
    put16(b, kDataOffsetFlag | kBufferCmd);
    put16(b, 0);
    put32(b, uint32_t(kResourceHeadBytes));
    // Extended sound header.
    put32(b, 0); // samples follow the header
    put32(b, uint32_t(channels));
    put32(b, fixedRate);
    put32(b, 0); // loop start
    put32(b, 0); // loop end
    b.push_back(char(kExtendedHeader));
    b.push_back(char(kMiddleC));
    put32(b, frames);
    putExtended(b, uint32_t(rate));
    put32(b, 0); // marker chunk
    put32(b, 0); // instrument chunks
    put32(b, 0); // AES recording
    put16(b, 16);
    put16(b, 0);
    put32(b, 0);
    put32(b, 0);
    put32(b, 0);
    for (int16_t s : pcm)
        put16(b, uint16_t(s));
    return noErr;
}

OSErr parseSoundResource(const std::vector<char>& b, SoundComponentData* info, uint32_t* frames,
                         uint32_t* dataOffset) {
    if (b.size() < 6)
        return paramErr;
    size_t at = 0;
    const uint32_t format = get16(b, at);
    at += 2;
    if (format == kFormat1) {
        const uint32_t dataFormats = get16(b, at);
        at += 2 + size_t(dataFormats) * 6;
    } else if (format == kFormat2) {
        at += 2; // reference count
    } else {
        return paramErr;
    }
    if (at + 2 > b.size())
        return paramErr;
    const uint32_t commands = get16(b, at);
    at += 2;
    size_t header = 0;
    for (uint32_t i = 0; i < commands && header == 0; ++i, at += 8) {
        if (at + 8 > b.size())
            return paramErr;
        const uint32_t command = get16(b, at);
        if ((command & kDataOffsetFlag) &&
            ((command & 0xFF) == kBufferCmd || (command & 0xFF) == kSoundCmd))
            header = get32(b, at + 4);
    }
    if (header == 0 || header + kStandardHeaderBytes > b.size())
        return paramErr;
    SoundComponentData d{};
    const uint8_t encode = uint8_t(b[header + 20]);
    uint32_t count = 0;
    size_t data = 0;
    if (encode == kStandardHeader) {
        d.format = fourCC("raw ");
        d.numChannels = 1;
        d.sampleSize = 8;
        count = get32(b, header + 4); // bytes, one a frame
        data = header + kStandardHeaderBytes;
    } else if (encode == kExtendedHeader) {
        if (header + kExtendedHeaderBytes > b.size())
            return paramErr;
        d.format = fourCC("twos");
        d.numChannels = int16_t(get32(b, header + 4));
        d.sampleSize = int16_t(get16(b, header + 48));
        count = get32(b, header + 22);
        data = header + kExtendedHeaderBytes;
    } else {
        return paramErr; // compressed sound
    }
    d.sampleRate = get32(b, header + 8);
    if (d.numChannels <= 0 || (d.sampleSize != 8 && d.sampleSize != 16))
        return paramErr;
    const uint64_t frameBytes = uint64_t(d.numChannels) * uint64_t(d.sampleSize / 8);
    if ((b.size() - data) / frameBytes < count)
        return paramErr; // the samples it counts are not all there
    d.sampleCount = int32_t(count);
    d.buffer = reinterpret_cast<uint8_t*>(const_cast<char*>(b.data() + data));
    *info = d;
    if (frames)
        *frames = count;
    if (dataOffset)
        *dataOffset = uint32_t(data);
    return noErr;
}

} // namespace platform::mtb
