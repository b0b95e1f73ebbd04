// System target decoder buffer replay for multiplexed test streams.
#include "tests/support/std_buffer_sim.h"

#include <algorithm>
#include <cmath>

#include "tests/support/program_stream.h"
#include "tests/support/video_headers.h"

namespace testsupport {

// Replays the delivery of a multiplexed stream against its decoding times, in 27 MHz ticks.
// ReplayStdBuffer takes units and packets the caller has listed and follows the bytes held in the
// decoder buffer. ReplayVideoDelivery parses a whole program stream, joins its video payloads,
// finds each picture's bytes and the packets that carried them, and compares arrival with decoding
// time; it then checks the VBV from the vbv_delay values. Both return their findings as counts and
// error texts.
StdReplay ReplayStdBuffer(const std::vector<StdUnit>& units, const std::vector<StdPacket>& packets,
                          double ptsTolerance) {
    StdReplay out;
    std::vector<int64_t> arrived(units.size(), 0);
    std::vector<bool> removed(units.size(), false);
    size_t fill = 0;        // unit receiving the next byte
    size_t nextRemoval = 0; // units are removed in stream order
    int64_t held = 0;
    for (size_t p = 0; p < packets.size(); ++p) {
        const StdPacket& packet = packets[p];
        // Units due by this packet's arrival leave before its bytes come in. Only the bytes that
        // had arrived are taken off, so a unit removed early does not push held below zero.
        while (nextRemoval < units.size() && units[nextRemoval].decodeTicks <= packet.scrTicks) {
            held -= arrived[nextRemoval];
            removed[nextRemoval] = true;
            ++nextRemoval;
        }
        int64_t left = packet.bytes;
        bool firstStartSeen = false;
        // A packet may fill several units: 1200 bytes against units of 1000 and 500 complete the
        // first and put 200 into the second.
        while (left > 0 && fill < units.size()) {
            const int64_t room = units[fill].size - arrived[fill];
            if (room == 0) {
                ++fill;
                continue;
            }
            // A packet's PTS belongs to the first unit that begins in it, so later units beginning
            // in the same packet are not compared.
            if (arrived[fill] == 0 && !firstStartSeen) {
                firstStartSeen = true;
                const StdUnit& unit = units[fill];
                if (!packet.hasPts) {
                    out.errors.push_back("packet " + std::to_string(p) + ": unit " +
                                         std::to_string(fill) + " begins without a PTS");
                } else if (std::fabs(packet.ptsTicks - unit.ptsTicks) > ptsTolerance) {
                    out.errors.push_back("packet " + std::to_string(p) + ": PTS " +
                                         std::to_string(packet.ptsTicks) + " is not unit " +
                                         std::to_string(fill) + "'s " +
                                         std::to_string(unit.ptsTicks));
                }
                if (unit.decodeTicks < packet.scrTicks) {
                    ++out.underflows;
                }
            }
            const int64_t take = std::min(room, left);
            arrived[fill] += take;
            // Counted once per unit, when its last byte arrives after its decoding time.
            if (arrived[fill] == units[fill].size && units[fill].decodeTicks < packet.scrTicks) {
                ++out.late;
            }
            // Bytes for a unit already removed are delivered but take no room in the buffer.
            if (!removed[fill]) {
                held += take;
            }
            left -= take;
            out.bytesDelivered += take;
        }
        if (packet.hasPts && !firstStartSeen) {
            out.errors.push_back("packet " + std::to_string(p) + " has a PTS but no unit begins");
        }
        if (left > 0) {
            out.errors.push_back("packet " + std::to_string(p) +
                                 " carries bytes past the last unit");
        }
        // A packet arrives whole at its SCR, so the fill is highest right after its bytes are
        // added.
        out.peakBytes = std::max(out.peakBytes, held);
    }
    return out;
}

namespace {

constexpr double kTicksPerStamp = 300.0; // 27 MHz ticks per 90 kHz stamp
constexpr double kStampsPerSecond = 90000.0;

// Picture rates of frame_rate_code 1 to 8 as exact fractions.
struct Rate {
    // Kept as integers so that the picture grid can be computed without rounding drift.
    int64_t num, den;
};
// Entry 0 is a filler that lets frame_rate_code serve as the index.
constexpr Rate kRates[] = {{0, 1},  {24000, 1001}, {24, 1},       {25, 1}, {30000, 1001},
                           {30, 1}, {50, 1},       {60000, 1001}, {60, 1}};

// A video packet's place in the elementary stream and its pack's arrival.
struct VideoPacket {
    std::size_t esStart = 0;
    std::size_t bytes = 0;
    double scrTicks = 0;
    // Points into the parsed stream, which must outlive the packet list.
    const PsPacket* packet = nullptr;
};

} // namespace

VideoDeliveryReplay ReplayVideoDelivery(const std::vector<std::uint8_t>& bytes) {
    VideoDeliveryReplay out;
    const PsStream ps = ParseProgramStream(bytes);
    if (!ps.errors.empty()) {
        out.errors = ps.errors;
        return out;
    }
    std::vector<VideoPacket> packets;
    std::vector<std::uint8_t> es;
    for (const PsPack& pack : ps.packs) {
        const double scr = static_cast<double>(pack.scrBase) * kTicksPerStamp + pack.scrExtension;
        for (const PsPacket& k : pack.packets) {
            // Leaving out empty packets keeps esStart strictly rising, so each byte belongs to
            // exactly one packet.
            if (k.streamId != 0xE0 || k.payloadBytes == 0) {
                continue;
            }
            packets.push_back({es.size(), k.payloadBytes, scr, &k});
            es.insert(es.end(), bytes.begin() + static_cast<std::ptrdiff_t>(k.payloadOffset),
                      bytes.begin() +
                          static_cast<std::ptrdiff_t>(k.payloadOffset + k.payloadBytes));
        }
    }
    out.esBytes = es.size();
    const VideoHeaders h = ParseVideoHeaders(es);
    const int code = h.sequence.frameRateCode;
    // Also guards the kRates index and the divisions by the bit rate below.
    if (h.pictures.empty() || code < 1 || code > 8 || h.sequence.bitRateValue <= 0) {
        out.errors.push_back("no pictures, picture rate or bit rate in the video stream");
        return out;
    }
    const Rate rate = kRates[code];
    out.pictureRate = static_cast<double>(rate.num) / static_cast<double>(rate.den);
    // The header counts the bit rate in units of 400 bit/s and the buffer in units of 16384 bits:
    // a value of 2875 is 1150000 bit/s.
    out.bitRate = 400.0 * h.sequence.bitRateValue;
    out.vbvBufferBits = 16384.0 * h.sequence.vbvBufferSize;

    // Each picture's unit begins at the sequence or GOP header in front of it, if any.
    std::vector<std::size_t> headers;
    // Scanning forward leaves the offsets sorted, as upper_bound needs. Writing i + 3 avoids an
    // unsigned wrap on a very short stream.
    for (std::size_t i = 0; i + 3 < es.size(); ++i) {
        if (es[i] == 0 && es[i + 1] == 0 && es[i + 2] == 1 &&
            (es[i + 3] == 0xB3 || es[i + 3] == 0xB8)) {
            headers.push_back(i);
        }
    }
    const std::size_t n = h.pictures.size();
    out.pictures.resize(n);
    for (std::size_t k = 0; k < n; ++k) {
        PictureDelivery& p = out.pictures[k];
        p.type = h.pictures[k].codingType;
        p.vbvDelay = h.pictures[k].vbvDelay;
        p.firstByte = h.pictures[k].offset;
        // The first picture takes everything in front of it.
        if (k == 0) {
            p.firstByte = 0;
        } else {
            // Finds the first header after the previous picture's start. With a picture at 5000, a
            // sequence header at 9000, a GOP header at 9012 and the next picture at 9020, that
            // picture's unit begins at 9000.
            const auto after =
                std::upper_bound(headers.begin(), headers.end(), h.pictures[k - 1].offset);
            if (after != headers.end() && *after < p.firstByte) {
                p.firstByte = *after;
            }
        }
    }
    for (std::size_t k = 0; k < n; ++k) {
        // Each unit ends where the next begins, so the units cover the stream without gaps.
        out.pictures[k].endByte = k + 1 < n ? out.pictures[k + 1].firstByte : es.size();
    }
    // Finds the last packet starting at or before the byte. The first packet starts at 0, so there
    // is always one before the result of the search.
    auto packetOf = [&packets](std::size_t byte) {
        const auto it =
            std::upper_bound(packets.begin(), packets.end(), byte,
                             [](std::size_t b, const VideoPacket& v) { return b < v.esStart; });
        return it - 1;
    };

    // Time stamps: a packet's belong to the first picture that begins in it.
    std::size_t next = 0;
    for (const VideoPacket& v : packets) {
        // Pictures and packets are both in stream order, so next only moves forward.
        while (next < n && out.pictures[next].firstByte < v.esStart) {
            ++next;
        }
        const bool begins = next < n && out.pictures[next].firstByte < v.esStart + v.bytes;
        if (!v.packet->hasPts) {
            continue;
        }
        if (!begins) {
            out.errors.push_back("a video packet at " + std::to_string(v.packet->offset) +
                                 " has a PTS but no picture begins in it");
            continue;
        }
        PictureDelivery& p = out.pictures[next];
        p.stamped = true;
        // Without a DTS, the decoding time equals the PTS.
        p.decodeTicks =
            static_cast<double>(v.packet->hasDts ? v.packet->dts : v.packet->pts) * kTicksPerStamp;
    }
    // The first picture's time is the origin of the grid, so nothing below works without it.
    if (!out.pictures[0].stamped) {
        out.errors.push_back("the first picture carries no time stamps");
        return out;
    }
    const double origin = out.pictures[0].decodeTicks;
    for (std::size_t k = 0; k < n; ++k) {
        PictureDelivery& p = out.pictures[k];
        // The stamp nearest k picture periods, halves up.
        const int64_t stamps =
            (2 * 90000 * rate.den * static_cast<int64_t>(k) + rate.num) / (2 * rate.num);
        // At 24000/1001 pictures a second a period is 3753.75 stamps, so picture 1 falls on stamp
        // 3754 and picture 2, at 7507.5, on 7508.
        const double onGrid = origin + static_cast<double>(stamps) * kTicksPerStamp;
        // Both sides are whole ticks small enough for a double to hold exactly, so an exact
        // comparison works.
        if (p.stamped && p.decodeTicks != onGrid) {
            out.errors.push_back("picture " + std::to_string(k) +
                                 " is decoded off the picture grid");
        }
        // Pictures without a stamp of their own get their decoding time from the grid.
        p.decodeTicks = onGrid;
        p.firstScrTicks = packetOf(p.firstByte)->scrTicks;
        p.lastScrTicks = packetOf(p.endByte - 1)->scrTicks;
        // The picture is late if its last byte arrives after decoding time; arriving exactly then
        // is in time.
        if (p.lastScrTicks > p.decodeTicks) {
            ++out.late;
            out.worstLateTicks = std::max(out.worstLateTicks, p.lastScrTicks - p.decodeTicks);
        }
    }

    // The VBV: bit x of the elementary stream enters at x / bit rate.
    const double period = 1.0 / out.pictureRate;
    double previousRemoval = -1;
    for (std::size_t k = 0; k < n; ++k) {
        PictureDelivery& p = out.pictures[k];
        // 0xFFFF gives no delay. Resetting previousRemoval also skips the spacing check for the
        // next picture.
        if (p.vbvDelay == 0xFFFF) {
            ++out.vbvUnknown;
            previousRemoval = -1;
            continue;
        }
        // vbv_delay runs from the end of the four-byte picture start code.
        const double startCodeEnd = 8.0 * static_cast<double>(h.pictures[k].offset + 4);
        const double removal = startCodeEnd / out.bitRate + p.vbvDelay / kStampsPerSecond;
        // Bits entered by the removal time, less those of earlier units. For a first picture at
        // byte 20, with a delay of 9000 stamps at 1150000 bit/s, that is 192 + 115000 = 115192
        // bits.
        p.vbvFullness = out.bitRate * removal - 8.0 * static_cast<double>(p.firstByte);
        // Underflow means the picture's last bit enters only after its removal time.
        if (8.0 * static_cast<double>(p.endByte) > out.bitRate * removal) {
            ++out.vbvUnderflows;
        }
        if (p.vbvFullness > out.vbvBufferBits) {
            ++out.vbvOverflows;
        }
        // Each of the two vbv_delays is floored to a whole stamp.
        if (previousRemoval >= 0 &&
            std::fabs(removal - previousRemoval - period) > 1.0 / kStampsPerSecond) {
            ++out.vbvOffGrid;
        }
        previousRemoval = removal;
    }
    return out;
}

} // namespace testsupport
