// System target decoder buffer replay for multiplexed test streams.
#include "tests/support/std_buffer_sim.h"

#include <algorithm>
#include <cmath>

namespace testsupport {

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
        while (nextRemoval < units.size() && units[nextRemoval].decodeTicks <= packet.scrTicks) {
            held -= arrived[nextRemoval];
            removed[nextRemoval] = true;
            ++nextRemoval;
        }
        int64_t left = packet.bytes;
        bool firstStartSeen = false;
        while (left > 0 && fill < units.size()) {
            const int64_t room = units[fill].size - arrived[fill];
            if (room == 0) {
                ++fill;
                continue;
            }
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
        out.peakBytes = std::max(out.peakBytes, held);
    }
    return out;
}

} // namespace testsupport
