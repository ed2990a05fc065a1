#include "sequencer.h"

#include <algorithm>
#include <cstring>

namespace engine::midi {
namespace {
// FluidSynth blocks rendered by one call at most, where no event falls between them.
constexpr int kMaxBlocksPerCall = 16;
}  // namespace

Sequencer::Sequencer(const Song& song, MidiSynth& synth)
    : song_(song),
      synth_(synth),
      user_(synth.newUserId()),
      block_(synth.blockFrames()),
      blockFrames_(static_cast<std::size_t>(block_) * kMaxBlocksPerCall * 2)
{
}

void Sequencer::send(const SongEvent& e)
{
    const FluidSynthFunctions& f = synth_.fluid();
    fluid_synth_t* s = synth_.get();
    const int channel = e.status & 0x0F;
    switch (e.status & 0xF0) {
    case 0x80: f.fluid_synth_noteoff(s, channel, e.data1); break;
    case 0x90: f.fluid_synth_noteon(s, channel, e.data1, e.data2); break;  // velocity 0 is a note off
    case 0xA0: f.fluid_synth_key_pressure(s, channel, e.data1, e.data2); break;
    case 0xB0: f.fluid_synth_cc(s, channel, e.data1, e.data2); break;
    case 0xC0: f.fluid_synth_program_change(s, channel, e.data1); break;
    case 0xD0: f.fluid_synth_channel_pressure(s, channel, e.data1); break;
    case 0xE0: f.fluid_synth_pitch_bend(s, channel, (e.data2 << 7) | e.data1); break;
    case 0xF0: {
        const auto bytes = sysexAt(song_.sysexBytes, e.sysexOffset);
        f.fluid_synth_sysex(s, reinterpret_cast<const char*>(bytes.data()), static_cast<int>(bytes.size()), nullptr,
                            nullptr, nullptr, 0);
        break;
    }
    default: break;
    }
}

void Sequencer::renderBlocks()
{
    while (nextEvent_ < song_.events.size() && song_.events[nextEvent_].frame <= nextBlockStart_)
        send(song_.events[nextEvent_++]);
    // Every block that starts before the next event is due (and before the end) in one call:
    // FluidSynth computes them one by one all the same, so the samples are those of a call a
    // block, for less work around each call.
    const std::int64_t until = nextEvent_ < song_.events.size() ? song_.events[nextEvent_].frame : song_.lengthFrames;
    const auto blocks = static_cast<int>(
        std::clamp<std::int64_t>((until - nextBlockStart_ + block_ - 1) / block_, 1, kMaxBlocksPerCall));
    const FluidSynthFunctions& f = synth_.fluid();
    float* data = blockFrames_.data();
    f.fluid_synth_write_float(synth_.get(), block_ * blocks, data, 0, 2, data, 1, 2);
    blockRead_ = 0;
    blockFill_ = static_cast<std::size_t>(block_ * blocks);
    nextBlockStart_ += block_ * blocks;
}

void Sequencer::silence()
{
    const FluidSynthFunctions& f = synth_.fluid();
    fluid_synth_t* s = synth_.get();
    // FluidSynth 2.3 keeps voices sounding through a system reset, so they are stopped first
    // and given one block to go; the reset then returns every channel to its defaults (program
    // 0, controllers, sustain off), and setting the rate again empties the reverb and chorus,
    // which nothing else in the API does.
    f.fluid_synth_all_sounds_off(s, -1);
    float* data = blockFrames_.data();
    f.fluid_synth_write_float(s, block_, data, 0, 2, data, 1, 2);
    f.fluid_synth_system_reset(s);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    f.fluid_synth_set_sample_rate(s, static_cast<float>(song_.sampleRate));
#pragma GCC diagnostic pop
}

void Sequencer::restart(std::int64_t frame)
{
    // The thread that renders from here on (OpenMP's setting is its own): alone, not with a
    // team whose threads spin between FluidSynth's blocks for more than the voices cost. The
    // samples are the same.
    if (const auto oneThread = synth_.fluid().omp_set_num_threads) oneThread(1);
    synth_.claim(user_);
    silence();
    const std::int64_t blockStart = frame / block_ * block_;
    // Everything straight play would have sent before computing this block, less the notes
    // struck before the target and the state that later state replaces.
    const auto end = std::upper_bound(song_.events.begin(), song_.events.end(), blockStart,
                                      [](std::int64_t at, const SongEvent& e) { return at < e.frame; });
    nextEvent_ = static_cast<std::size_t>(end - song_.events.begin());
    chaseEvents(song_, nextEvent_, frame, chased_);
    for (std::size_t i : chased_) send(song_.events[i]);
    nextBlockStart_ = blockStart;
    renderBlocks();
    blockRead_ = static_cast<std::size_t>(frame - blockStart);
    position_ = frame;
}

std::size_t Sequencer::render(float* out, std::size_t frames)
{
    if (!synth_.heldBy(user_)) restart(position_);
    std::size_t done = 0;
    while (done < frames && position_ < song_.lengthFrames) {
        if (blockRead_ == blockFill_) renderBlocks();
        const std::size_t n = std::min(
            {frames - done, blockFill_ - blockRead_, static_cast<std::size_t>(song_.lengthFrames - position_)});
        std::memcpy(out + done * 2, blockFrames_.data() + blockRead_ * 2, n * 2 * sizeof(float));
        blockRead_ += n;
        done += n;
        position_ += static_cast<std::int64_t>(n);
    }
    return done;
}

std::int64_t Sequencer::seek(std::int64_t frame)
{
    restart(std::clamp<std::int64_t>(frame, 0, song_.lengthFrames));
    return position_;
}

}  // namespace engine::midi
