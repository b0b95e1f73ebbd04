// The plug-in's operations behind its operation table, the handle they work on, and the
// routine the module runs when it is loaded.
#pragma once

#include "qtreader/include/reader_abi.h"
#include "qtreader/reader_movie.h"

#include <cstdint>

// The movie toolbox as one handle started it.
struct QuickTimeState {
    uint8_t initialised = 0; // InitializeQTML succeeded
    uint8_t entered = 0;     // EnterMovies succeeded
    // A movie list handle; nothing makes one, so it stays null and stopping only clears it.
    void* list = nullptr;

    // Initialises the toolbox and, when that worked, enters it; each result goes through
    // qtCheck. True when both worked.
    bool Start();
    // Leaves what Start entered, in reverse order, and clears the flags.
    void Stop();
};

// What a host's handle points to: owned by the plug-in from ReaderOpen to ReaderClose.
struct ReaderHandle {
    QuickTimeState quickTime;
    ReaderMovie movie;
    ReaderAudioMode audioMode = READER_AUDIO_UNDECIDED;
    uint32_t bytesPerSecond = 0;
    // 44100 / time scale, rounded down: 73 at 600, 0 above 44100.
    uint32_t framesPerUnit = 0;
};

extern "C" {
// The module's only export.
__attribute__((visibility("default"))) ReaderResult ReaderGetOpTable(void* table);

ReaderOpenFn ReaderOpen;
ReaderCloseFn ReaderClose;
ReaderQueryFn ReaderQuery;
ReaderGetInfoFn ReaderGetInfo;
ReaderReadFn ReaderRead;

// Fills a 528-byte ReaderDescriptor: words 1, 1, 3, the reader's name and its file filter.
// READER_E_FAIL, nothing written, for null or a record of another size. Neither the export
// nor the table reaches it.
ReaderResult ReaderGetDescriptor(void* descriptor);
}

// Audio length in 44100 Hz frames of a movie: duration / scale * 44100 with both taken as
// unsigned, rounded toward zero, saturated at 2^31 - 1. scale must not be 0.
uint32_t ReaderAudioLength(uint32_t duration, uint32_t scale);

inline constexpr uint32_t kReaderProcessAttach = 1;

// The module's load-time routine. On process attach: turns the debug message boxes on when
// "-debug" appears anywhere in the lower-cased command line, and sends the reader's banner to
// the debugger output. Other reasons do nothing. Always answers 1.
int ReaderDllMain(void* instance, uint32_t reason, void* reserved);
