// The component classes the Tarvik module builds its engines from.
#include "encoder/components.h"

namespace tarvik {

EncoderComponentFactory ProductionComponentFactory() {
    // Each stream component replaces its null maker here with its own factory function.
    EncoderComponentFactory factory;
    factory.makeMux = []() -> ProgramMux* { return nullptr; };
    factory.makeAudio = []() -> AudioLayer2Encoder* { return MakeComponent<AudioLayer2Encoder>(); };
    factory.makeVideo = []() -> VideoEncoder* { return MakeComponent<VideoEncoder>(); };
    return factory;
}

} // namespace tarvik
