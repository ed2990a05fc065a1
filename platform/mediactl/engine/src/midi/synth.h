#pragma once
// The synthesizer every MIDI source of one SourceContext renders through: one FluidSynth synth
// with the SoundFont loaded once, when the first MIDI file is opened.
//
// Why one synth and not one per source: a source's synth would have to load the SoundFont
// again (20 to 30 ms even with FluidSynth's sample cache, far more for a large one), and
// FluidSynth cannot share a loaded SoundFont between synths without them touching its
// reference counts from different threads. (An offline render, which runs as fast as it can,
// loads a few more of its own: group_render.h.)
//
// Threads: constructed on a loading thread of the SourceContext, or on the thread that opens the
// first MIDI file, and handed over from there (source_context_impl.h). From then on the synth is
// touched only by whichever thread reads or seeks a MIDI source (the decode thread). Sources
// take the synth by claiming it on their first read or seek after another source used it, and
// then reset it and rebuild their own state; so any number of MIDI sources may be open, but
// only one may be read or sought at a time.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>

#include "engine/result.h"
#include "fluidsynth_library.h"
#include "soundfont_finder.h"

namespace engine::midi {

class MidiSynth {
public:
    // FluidSynth's master gain (synth.gain; its default, 0.2, plays General MIDI songs some
    // 30 dB below common recordings). The most at which no note of the General MIDI SoundFont
    // (timgm6mb-soundfont's TimGM6mb.sf2) passes full scale: its loudest, String Ensemble 1
    // (program 48) at key 63, velocity, channel volume and expression all 127, peaks at
    // -0.65 dBFS (-0.95 dBFS alone, -0.65 after the reverb of the key below); the piano's
    // loudest at -17.8 dBFS. Chords and many voices at once can
    // still add up past full scale, as they do at FluidSynth's default. The comparisons with
    // the fluidsynth command (tests, bench/compare/run) pass it the same gain (-g).
    static constexpr double kGain = 0.3;

    // Finds the SoundFont as search says (see soundfont_finder.h) and loads the first that
    // FluidSynth accepts. Error 53 naming the packages to install when none is found or none
    // loads; 7 when FluidSynth cannot be set up.
    static Result<std::unique_ptr<MidiSynth>> load(int sampleRate, SoundFontSearch search);
    // Another synthesizer from a SoundFont that one has loaded before; the same errors. Any
    // thread, several at once.
    static Result<std::unique_ptr<MidiSynth>> loadSoundFont(int sampleRate, const std::filesystem::path& soundFont);
    ~MidiSynth();
    MidiSynth(const MidiSynth&) = delete;
    MidiSynth& operator=(const MidiSynth&) = delete;

    fluid_synth_t* get() { return synth_; }
    const FluidSynthFunctions& fluid() const { return *fluid_; }
    // FluidSynth computes sound in blocks of this many frames; events between two calls take
    // effect at the start of the next block.
    int blockFrames() const { return blockFrames_; }
    const std::filesystem::path& soundFont() const { return soundFont_; }

    // A number for a new source, never handed out before.
    std::uint64_t newUserId() { return nextUser_.fetch_add(1) + 1; }
    // Makes user the one whose state the synth holds.
    void claim(std::uint64_t user) { user_.store(user); }
    bool heldBy(std::uint64_t user) const { return user_.load() == user; }

private:
    explicit MidiSynth(const FluidSynthFunctions& fluid) : fluid_(&fluid) {}
    // Its settings, not yet its synthesizer.
    static Result<std::unique_ptr<MidiSynth>> make(int sampleRate);
    // Makes the synthesizer if there is none yet and loads soundFont into it; false when either
    // fails (no synthesizer: out of memory).
    bool start(const std::filesystem::path& soundFont);

    const FluidSynthFunctions* fluid_;
    fluid_settings_t* settings_ = nullptr;
    fluid_synth_t* synth_ = nullptr;
    int blockFrames_ = 0;
    std::filesystem::path soundFont_;
    std::atomic<std::uint64_t> nextUser_{0};
    std::atomic<std::uint64_t> user_{0};
};

}  // namespace engine::midi
