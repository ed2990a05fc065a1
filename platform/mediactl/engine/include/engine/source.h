#pragma once
// One interface for every media format: the player never knows the file type.
// A Source may be opened on any thread and from then on is used by one thread at a time (the
// decode thread while the file is playing); whoever hands it on orders the two threads.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>

#include "engine/result.h"

namespace engine {

struct AudioFormat {
    int sampleRate = 0;  // frames per second
    int channels = 0;
    bool operator==(const AudioFormat&) const = default;
};

class Source {
public:
    virtual ~Source() = default;

    virtual AudioFormat format() const = 0;
    // Frames from start to end as the file states it; a hint, read() may end sooner.
    virtual std::int64_t lengthFrames() const = 0;
    // The length the control reports, in whole milliseconds (rounded down). Once read() has
    // found the data ending sooner than the file said, both lengths say where it ended.
    virtual std::int32_t lengthMs() const = 0;

    // Reads up to frames interleaved float frames into out; returns the count read, 0 at the
    // end or after a decoding failure (the stream stops at the last good frame). Never throws.
    virtual std::size_t read(float* out, std::size_t frames) = 0;
    // Moves to frame (clamped to 0 and the length); returns the frame reached. Never throws.
    virtual std::int64_t seek(std::int64_t frame) = 0;

    // From here on the source is read by an offline render: as fast as frames come, with no
    // device keeping time. It may then spend more threads and memory to make them sooner; what
    // it reads stays the same on every machine. Called by the thread that reads it, before a
    // seek; any number of times. Never throws. A MIDI source renders its notes in groups,
    // side by side (the engine's group_render.h); the others read as before.
    virtual void readOffline() {}
};

// What sources share from one file to the next: MIDI synthesis, whose SoundFont is found and
// loaded once, from preloadMidi() on or else on the first MIDI file. Sources opened from a context must not outlive it.
// Its MIDI sources render through one synthesizer: any number may be open, but only one may
// be read or sought at a time (each resets the synthesizer to its own state when it takes a
// turn after another).
class SourceContext {
public:
    // MIDI is rendered at midiSampleRate, stereo.
    explicit SourceContext(int midiSampleRate = 44100);
    ~SourceContext();
    SourceContext(const SourceContext&) = delete;
    SourceContext& operator=(const SourceContext&) = delete;

    int midiSampleRate() const;
    // Starts loading the SoundFont in the background, so that the first MIDI file opens as
    // quickly as the next; that open waits for the load if it is still under way. Destroying
    // the context waits for it a moment at most: a load from a slow file system is left to end
    // on its own thread.
    void preloadMidi();

private:
    struct Impl;
    // The engine's own parts reach what the context holds through this (its definition is in
    // the engine, not here).
    friend Impl& implOf(SourceContext& context);
    std::unique_ptr<Impl> impl_;
};

// Opens file (a host path) by its contents, not its name: whatever libsndfile reads (WAV, AU,
// AIFF, FLAC, Ogg, MP3) and Standard MIDI Files of type 0 and 1, bare or in a RIFF "RMID"
// wrapper. Throws automation::RuntimeError with a description a user understands: 53 "File not
// found", 75 when it cannot be read, 321 "Invalid file format: <why>" for a file that is not
// playable, 53 naming the packages to install when MIDI needs a SoundFont and none is found.
// Any thread, several at once on one context; it blocks for as long as the file system takes
// and, for the first MIDI file, for the SoundFont's load.
std::unique_ptr<Source> openSource(const std::filesystem::path& file, SourceContext& context);
// The same, with the error as a value rather than raised: for a worker that hands it on.
Result<std::unique_ptr<Source>> tryOpenSource(const std::filesystem::path& file, SourceContext& context);

// Whether openSource takes file for a MIDI file (and so needs the SoundFont), by its first
// bytes as openSource goes by; false for what is not a regular file it can read. Never waits
// on a FIFO or a device.
bool isMidiFile(const std::filesystem::path& file);

}  // namespace engine
