// Movie access: an open movie with its offscreen picture and sound export, the file
// specification of a path, and 24-bit pictures of a moment of the movie.
#pragma once

#include "platform/movietoolbox/glue/qt_glue.h"
#include "qtreader/reader_support.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

class SoundExportThread;

// Test seam: the offscreen allocation the frames use (NewGWorld of the glue by default).
extern NewGWorldFn* readerNewGWorld;

// The normalised form of path against the current folder: a path under 2 characters is
// appended to the folder, one starting with '/' (rooted, or "//" for a network share) is taken
// as it is, any other is appended to the folder; then every "/./" becomes "/" (searched from
// the third character for a "//" path). ".." is kept. currentFolder gets a trailing '/' when
// it lacks one.
std::string NormaliseMoviePath(const std::string& currentFolder, const std::string& path);

// The toolbox's file specification of a path, normalised against the current folder.
class MovieFileSpec {
  public:
    // The longest normalised path a specification holds (its length prefix is one byte).
    static constexpr size_t kMaxPath = 255;

    // A null path, a current folder that cannot be read, or a normalised path longer than
    // kMaxPath gives an invalid specification, which opens nothing.
    explicit MovieFileSpec(const char* path);

    bool Valid() const { return valid_; }
    const FSSpec& Spec() const { return spec_; }
    const std::string& Path() const { return path_; }

    // Creates the file empty (or cuts it to 0 bytes). False for an invalid specification, a
    // device path ("//./"), or a file that cannot be written.
    bool CreateEmpty() const;

  private:
    FSSpec spec_{};
    std::string path_;
    bool valid_ = false;
};

// An open movie, shared by its copies: every copy refers to one body with one reference
// count, so whatever one copy adds (the offscreen, the sound export) the others see, and the
// last reference from any copy disposes everything exactly once.
class ReaderMovie {
  public:
    // An empty movie with a reference of its own.
    ReaderMovie();
    ReaderMovie(const ReaderMovie& other);
    ReaderMovie& operator=(const ReaderMovie& other);
    // Drops the references this copy still holds.
    ~ReaderMovie();

    // The movie at path; Handle() is null when the file cannot be opened as a movie (the
    // toolbox result stays in qtLastError).
    static ReaderMovie OpenFile(const char* path);

    // One more reference, held by this copy until a matching Release.
    void AddRef();
    // Drops one reference this copy holds; after its last one the copy is empty. The last
    // reference of all stops the sound export (waiting for its thread), then disposes the
    // offscreen and the movie.
    void Release();

    // Frames of 4 bytes (44100 Hz, 16-bit stereo) from firstFrame, copied to dest; blocks
    // until they are exported or the export has ended. The first call starts the export at
    // whole second firstFrame / 44100; a read that does not continue where the previous one
    // ended answers 0. 0 also when the export cannot be set up.
    uint32_t ReadSound(uint32_t firstFrame, void* dest, uint32_t frames);

    // Exports the movie to path with the 'VfW ' or 'WAVE' exporter over settings' start and
    // length (seconds), with the movie's time scale and duration put into the settings.
    // False when the exporter is missing or refuses, or the export fails.
    bool ExportVideoToFile(const char* path, ExportSettings settings);
    bool ExportWaveToFile(const char* path, ExportSettings settings);

    Movie Handle() const { return body_ ? body_->movie : nullptr; }
    TimeValue Duration() const { return body_ ? body_->duration : 0; }
    TimeScale TimeScaleOf() const { return body_ ? body_->timeScale : 0; }
    int32_t Width() const { return body_ ? body_->width : 0; }
    int32_t Height() const { return body_ ? body_->height : 0; }
    int32_t Stride() const { return body_ ? body_->stride : 0; }

  private:
    friend class ReaderFrame;
    struct Body {
        Movie movie = nullptr;
        TimeValue duration = 0;
        TimeScale timeScale = 0;
        int32_t width = 0;
        int32_t height = 0;
        int32_t stride = 0;
        std::atomic<uint32_t> count{0};
        GWorldPtr offscreen = nullptr;
        PixMapHandle pixMap = nullptr;
        SoundExportThread* soundThread = nullptr;
    };
    void Acquire(Body* body);
    static void Dispose(Body* body);
    bool Export(const char* path, OSType subtype, ExportSettings settings);

    Body* body_ = nullptr;
    uint32_t held_ = 0; // references this copy holds on body_
};

// What a movie holds, for an information display: its length, picture size, frame rate and
// sound format. Keeps a reference to the movie; every answer asks the toolbox afresh.
class MovieInfo {
  public:
    explicit MovieInfo(const ReaderMovie& movie);

    // The duration in whole seconds (rounded down); 0 for a time scale of 0.
    int32_t Seconds() const;
    // From the movie box.
    int32_t Width() const;
    int32_t Height() const;
    // Frames per second x 100: the video samples counted over the whole movie (from time 0,
    // one after the other), times the time scale times 100, divided by the duration and
    // rounded to the nearest, saturated at 2^31 - 1. 0 without video samples or duration.
    int32_t FramesPerSecondX100() const;

    // The format of the movie's first 600 time units put into a sound resource.
    struct SoundFormat {
        int32_t rate = 0;     // Hz, the whole part of the resource's 16.16 rate
        int16_t channels = 0; // 0 without sound
        int16_t bits = 0;     // per sample
    };
    SoundFormat Sound() const;

  private:
    ReaderMovie movie_;
};

// Width, height and 24-bit bitmap row size (padded to 4 bytes) of a movie box.
struct MovieFrameSize {
    int32_t width;
    int32_t height;
    int32_t stride;
};
MovieFrameSize FrameSizeOfBox(const Rect& box);

// The movie drawn at one time into its offscreen. Holds a reference to the movie.
class ReaderFrame {
  public:
    // Makes the offscreen at the first frame of the movie (it keeps that size), then draws
    // the picture of time into it.
    ReaderFrame(const ReaderMovie& movie, TimeValue time);

    // height rows of width * 3 bytes, B, G, R, row y at dest + y * step (with flip, row y at
    // dest + (height - 1 - y) * step). Without an offscreen the rows are black. False only
    // without a movie.
    bool CopyBgr(uint8_t* dest, ptrdiff_t step, bool flip) const;

    // Writes the current picture as a 24-bit bottom-up BMP file. True when it was written.
    bool SaveBmp(const char* path) const;

  private:
    ReaderMovie movie_;
};
