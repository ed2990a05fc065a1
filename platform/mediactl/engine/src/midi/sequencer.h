#pragma once
// Plays a Song through the shared MidiSynth, clocked by the frames it renders: no wall clock,
// so an offline render is the same every time.
//
// Timing: FluidSynth computes sound in blocks (MidiSynth::blockFrames, 64 frames). The
// sequencer always asks for whole blocks, which keeps the blocks on fixed media frames
// (multiples of the block size from the song's start), and applies every event due at or
// before a block's first frame just before computing that block. An event therefore sounds
// at most one block (1.5 ms at 44.1 kHz) after its exact frame, and always at the same frame.
//
// Seeking chases: the synth is reset (all sound off, every controller and sustain to its
// default, reverb and chorus emptied), the song starts again from its first event (so a track
// that had ended plays again), the state events before the target are replayed (programs,
// bank selects, controllers, pitch bend, channel pressure, sysex; tempo is already in the
// event times), and playing goes on from the target. Notes are not replayed, nor state that
// a later event before the target replaces (chaseEvents in song.h), so a seek costs little
// however many events come before it. Straight play and a seek render the same blocks from the
// same state, apart from notes struck before the target and effect tails.
//
// Thread: the one that reads the source; see MidiSynth.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "song.h"
#include "synth.h"

namespace engine::midi {

class Sequencer {
public:
    Sequencer(const Song& song, MidiSynth& synth);

    // Renders up to frames stereo frames (interleaved) into out; 0 at the end of the song.
    std::size_t render(float* out, std::size_t frames);
    // Goes to frame (clamped to the song) and returns it.
    std::int64_t seek(std::int64_t frame);
    std::int64_t position() const { return position_; }

private:
    void silence();                    // stops every voice and returns the synth to its start
    void restart(std::int64_t frame);  // claims the synth, silences it, chases to frame
    void send(const SongEvent& e);
    void renderBlocks();  // the next block, and those after it that no event comes before

    const Song& song_;
    MidiSynth& synth_;
    const std::uint64_t user_;
    const int block_;
    std::vector<float> blockFrames_;   // the blocks computed last, stereo interleaved
    std::size_t blockRead_ = 0;        // frames of them already handed out
    std::size_t blockFill_ = 0;        // frames in them
    std::int64_t nextBlockStart_ = 0;  // media frame of the block computed next
    std::size_t nextEvent_ = 0;
    std::vector<std::size_t> chased_;  // kept from one seek to the next
    std::int64_t position_ = 0;
};

}  // namespace engine::midi
