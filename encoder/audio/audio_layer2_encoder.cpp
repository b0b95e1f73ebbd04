// The Layer II encoder component: stream set-up, the PCM queue, frame timing and padding.
#include <cstring>
#include <new>

#include "dispatch/kern_fft_specs.h"
#include "encoder/audio/audio_layer2_state.h"
#include "encoder/components.h"
#include "encoder/mux_units.h"
#include "encoder/stream_time.h"

namespace tarvik {
namespace {

constexpr std::size_t kFrameValues = 2 * kAudioFrameSamples; // interleaved, both channels
// A push is refused when more than this many values wait already.
constexpr std::size_t kQueueLimit = 100000;
constexpr int32_t kBitsPerSlot = 8;
constexpr int32_t kMaxBitRateIndex = 14;

// 44100 -> 0, 48000 -> 1, 32000 -> 2; -1 for any other rate.
int32_t SampleRateIndex(int32_t rate) {
    switch (rate) {
    case 44100:
        return 0;
    case 48000:
        return 1;
    case 32000:
        return 2;
    default:
        return -1;
    }
}

// The allocation table for the sample rate and the bit rate per channel (kbit/s).
const AudioAllocTable* ChooseTable(int32_t rate, int32_t perChannel, int32_t& sblimit) {
    if ((rate == 48000 && perChannel >= 56) || (perChannel >= 56 && perChannel <= 80)) {
        sblimit = 27;
        return &kAudioAllocTableA;
    }
    if (rate != 48000 && perChannel >= 96) {
        sblimit = 30;
        return &kAudioAllocTableB;
    }
    if (rate != 32000 && perChannel <= 48) {
        sblimit = 8;
        return &kAudioAllocTableC;
    }
    sblimit = 12;
    return &kAudioAllocTableD;
}

} // namespace

AudioLayer2Encoder::AudioLayer2Encoder() : state_(new (std::nothrow) AudioLayer2State) {}

AudioLayer2Encoder::~AudioLayer2Encoder() {
    if (state_) {
        Settle();
    }
    kernFreeFftSpecs();
    if (state_) {
        AudioQueueFree(state_->queue);
    }
}

bool AudioLayer2Encoder::Create() {
    if (!state_) {
        return false;
    }
    state_->mux = nullptr;
    state_->writer = BitWriter::Make(&state_->coder.cursor.word, &state_->coder.cursor.freeBits);
    return state_->writer != nullptr;
}

void AudioLayer2Encoder::SetMux(ProgramMux* mux) {
    Settle();
    state_->mux = mux;
}

void AudioLayer2Encoder::SetWorkers(WorkerPool* workers) {
    Settle();
    state_->workers = workers;
}

bool AudioLayer2Encoder::Settle() {
    AudioLayer2State& s = *state_;
    if (!s.sideJob) {
        return true;
    }
    const bool ok = s.workers->WaitSide() && !s.sideFailed;
    s.sideJob = false;
    s.sideFailed = false;
    for (const AudioLayer2State::PendingUnit& p : s.pending) {
        if (s.mux != nullptr) {
            MuxAudioUnit unit;
            unit.length = p.length;
            unit.type = 0;
            s.mux->SecondsToClock(p.pts, unit.pts);
            s.mux->AddAudioUnit(unit);
        }
    }
    s.pending.clear();
    return ok;
}

void AudioLayer2Encoder::SetSampleRate(int32_t rate) {
    Settle();
    state_->sampleRate = rate;
}

void AudioLayer2Encoder::SetBitRate(int32_t bitRateIndex, double frameRate) {
    Settle();
    state_->bitRateIndex = bitRateIndex;
    state_->frameRate = frameRate;
}

bool AudioLayer2Encoder::Start() {
    Settle();
    AudioLayer2State& s = *state_;
    AudioCoder& c = s.coder;
    const int32_t rateIndex = SampleRateIndex(s.sampleRate);
    // An index outside the table would read past it; 0 (free format) has no frame size.
    if (rateIndex < 0 || s.bitRateIndex < 1 || s.bitRateIndex > kMaxBitRateIndex || !s.writer) {
        return false;
    }
    s.wholeSlots = 0;
    s.padding = 0;
    s.bitsPerSlot = 0;
    s.frameCount = 0;
    s.bitsSoFar = s.writer->BitCount();

    // Every start begins with clean rings, so a continuation file does not depend on what the
    // previous one coded.
    c.filter = AudioFilterBank{};
    s.setup = AudioStreamSetup{2, s.bitRateIndex, 0};

    c.model.Reset();
    std::memset(c.pcm, 0, sizeof c.pcm);
    c.subbands.reset();
    c.subbands.reset(new (std::nothrow) AudioSubbandSamples);
    if (!c.subbands) {
        return false;
    }
    std::memset(c.bitAlloc, 0, sizeof c.bitAlloc);
    std::memset(c.scfsi, 0, sizeof c.scfsi);
    std::memset(c.scaleIndex, 0, sizeof c.scaleIndex);
    std::memset(c.smr, 0, sizeof c.smr);
    c.header = AudioFrameHeader{};
    c.header.version = 1;
    c.header.layer = s.setup.layer;
    c.header.errorProtection = s.setup.errorProtection;
    c.header.bitRateIndex = s.setup.bitRateIndex;
    c.header.sampleRate = s.sampleRate;
    c.header.sampleRateIndex = rateIndex;

    c.channels = 2;
    const int32_t kbps = kAudioLayer2BitRates[s.bitRateIndex];
    c.table = ChooseTable(s.sampleRate, kbps / c.channels, c.sblimit);

    s.bitsPerSlot = kBitsPerSlot;
    const double slots = (kbps / 8.0) * (kAudioFrameSamples / (s.sampleRate * 0.001));
    s.wholeSlots = static_cast<int32_t>(slots);
    s.slotFraction = slots - s.wholeSlots;
    s.slotLag = -s.slotFraction;
    return true;
}

bool AudioLayer2Encoder::EncodeFrame() {
    Settle();
    return CodeQueuedFrames(1);
}

bool AudioLayer2Encoder::CodeQueuedFrames(int32_t frames) {
    for (int32_t i = 0; i < frames; ++i) {
        AudioLayer2State& s = *state_;
        if (s.queue.count < kFrameValues || !s.writer || !s.writer->EnsureRoom(s.wholeSlots + 1)) {
            return false;
        }
        int16_t values[kFrameValues];
        AudioQueueTake(s.queue, values, kFrameValues);
        if (!CodeFrame(values)) {
            return false;
        }
    }
    return true;
}

bool AudioLayer2Encoder::CodeFrame(const int16_t* interleaved) {
    AudioLayer2State& s = *state_;
    AudioCoder& c = s.coder;
    if (!c.subbands) {
        return false; // never started
    }
    for (int32_t i = 0; i < kAudioFrameSamples; ++i) {
        c.pcm[0][i] = interleaved[2 * i];
        c.pcm[1][i] = interleaved[2 * i + 1];
    }
    // Samples coded before this frame, plus one picture period, from the exact picture
    // rate and rounded once to the nearest stamp: samples / rate + den / num seconds.
    const RateFraction pictures = ExactFrameRate(s.frameRate);
    const int64_t samples = int64_t{s.frameCount} * kAudioFrameSamples;
    const auto pts = double(NearestStampTicks(samples * pictures.num + pictures.den * s.sampleRate,
                                              int64_t{s.sampleRate} * pictures.num));
    ++s.frameCount;

    if (s.slotFraction != 0.0) {
        if (s.slotFraction - 1.0 < s.slotLag) {
            s.padding = 0;
            s.slotLag -= s.slotFraction;
        } else {
            s.padding = 1;
            s.slotLag += 1.0 - s.slotFraction;
        }
    }
    c.header.padding = static_cast<uint8_t>(s.padding);

    AudioCodeFrame(c, (s.wholeSlots + s.padding) * s.bitsPerSlot);

    const double written = s.writer->BitCount() - s.bitsSoFar;
    s.bitsSoFar += written;
    s.frameBits = static_cast<uint32_t>(written);

    const uint32_t length = (s.frameBits + 7) / 8;
    if (s.sideJob) {
        // Room for every frame of the job was reserved before it started.
        s.pending.push_back({pts, length});
    } else if (s.mux != nullptr) {
        MuxAudioUnit unit;
        unit.length = length;
        unit.type = 0;
        s.mux->SecondsToClock(pts, unit.pts);
        s.mux->AddAudioUnit(unit);
    }
    return true;
}

bool AudioLayer2Encoder::PushSamples(const AudioBlockDesc& block, bool& running) {
    if (!Settle()) {
        running = false;
    }
    AudioLayer2State& s = *state_;
    if (block.count < 0 || (block.count > 0 && block.samples == nullptr)) {
        return false;
    }
    if (s.queue.count > kQueueLimit) {
        return false;
    }
    if (!AudioQueueAppend(s.queue, block.samples, static_cast<std::size_t>(block.count))) {
        return false;
    }
    // The frames coded while more than one frame's values wait.
    const std::size_t frames =
        s.queue.count > kFrameValues ? (s.queue.count - 1) / kFrameValues : 0;
    if (running && frames > 0 && StartSideFrames(static_cast<int32_t>(frames))) {
        return true;
    }
    while (s.queue.count > kFrameValues && running) {
        running = EncodeFrame();
    }
    return true;
}

bool AudioLayer2Encoder::StartSideFrames(int32_t frames) {
    AudioLayer2State& s = *state_;
    if (s.workers == nullptr || !s.workers->HasSideThread() || !s.coder.subbands || !s.writer) {
        return false;
    }
    // With room for every frame (each is at most wholeSlots + 1 bytes) and the values queued,
    // no frame can fail on the side thread, so running stays what it is; without the room the
    // frames are coded here, failing where they would.
    if (!s.writer->EnsureRoom(int64_t{frames} * (s.wholeSlots + 1))) {
        return false;
    }
    try {
        s.pending.reserve(s.pending.size() + static_cast<std::size_t>(frames));
    } catch (const std::bad_alloc&) {
        return false;
    }
    s.sideJob = true;
    s.workers->StartSide([this, frames] { state_->sideFailed = !CodeQueuedFrames(frames); });
    return true;
}

void AudioLayer2Encoder::Finish() {
    Settle();
    AudioLayer2State& s = *state_;
    while (s.queue.count > kFrameValues && EncodeFrame()) {
    }
    if (s.queue.count == 0 || s.queue.count > kFrameValues || !s.writer ||
        !s.writer->EnsureRoom(s.wholeSlots + 1)) {
        return;
    }
    // The remainder as one last frame, filled up with silence.
    int16_t values[kFrameValues] = {};
    AudioQueueTake(s.queue, values, s.queue.count);
    CodeFrame(values);
}

int32_t AudioLayer2Encoder::ReadCodedBytes(uint8_t* dst, int32_t count) {
    Settle();
    if (!state_->writer || dst == nullptr) {
        return 0;
    }
    // Every frame ends on a byte boundary and is complete before anyone pulls, so the whole
    // bytes of the partial last word belong to announced frames and can go out too.
    return state_->writer->ReadBytesToEnd(dst, count);
}

void AudioLayer2Encoder::FreeWriter() {
    Settle();
    state_->writer.reset();
    state_->coder.cursor = PrimBitCursor{};
}

} // namespace tarvik
