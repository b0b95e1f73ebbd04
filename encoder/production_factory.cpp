// The component classes the Tarvik module builds its engines from.
#include "encoder/components.h"

#include <memory>
#include <new>

#include "encoder/mux/mux_packets.h"

namespace tarvik {

EncoderComponentFactory ProductionComponentFactory() {
    // Each stream component replaces its null maker here with its own factory function.
    EncoderComponentFactory factory;
    factory.makeMux = []() -> ProgramMux* {
        try {
            return MakeComponent<ProgramMux>(std::make_unique<MuxPacketWriter>());
        } catch (const std::bad_alloc&) {
            return nullptr; // the 1 MiB write buffer
        }
    };
    factory.makeAudio = []() -> AudioLayer2Encoder* { return MakeComponent<AudioLayer2Encoder>(); };
    factory.makeVideo = []() -> VideoEncoder* { return MakeComponent<VideoEncoder>(); };
    return factory;
}

} // namespace tarvik
