#include "midi_source.h"

#include "group_render.h"
#include "note_groups.h"
#include "sequencer.h"
#include "smf.h"
#include "song.h"
#include "sources/source_context_impl.h"
#include "synth.h"

namespace engine::midi {
namespace {

class MidiSource final : public Source {
public:
    MidiSource(Song song, MidiSynth& synth) : song_(std::move(song)), synth_(synth), sequencer_(song_, synth) {}

    AudioFormat format() const override { return {song_.sampleRate, 2}; }
    std::int64_t lengthFrames() const override { return song_.lengthFrames; }
    std::int32_t lengthMs() const override { return song_.lengthMs; }
    std::size_t read(float* out, std::size_t frames) override
    {
        return groups_ ? groups_->render(out, frames) : sequencer_.render(out, frames);
    }
    std::int64_t seek(std::int64_t frame) override { return groups_ ? groups_->seek(frame) : sequencer_.seek(frame); }

    void readOffline() override
    {
        if (groups_) return;
        const NoteGroups plan = planNoteGroups(song_);
        if (plan.count == 1) return;
        Result<std::unique_ptr<GroupRender>> made =
            GroupRender::make(song_, plan, synth_.soundFont(), GroupRender::threadsFor(plan));
        // A SoundFont that no longer loads (removed since the first load) leaves the render on
        // the one synthesizer, as in real time: slower, and as right.
        if (made) groups_ = std::move(*made);
    }

private:
    Song song_;  // before sequencer_ and groups_, which refer to it
    MidiSynth& synth_;
    Sequencer sequencer_;
    std::unique_ptr<GroupRender> groups_;  // once read offline
};

}  // namespace

Result<std::unique_ptr<Source>> openMidiSource(std::span<const std::uint8_t> bytes, const std::string& name,
                                               SourceContext& context)
{
    Result<Smf> smf = readSmf(bytes, name);
    if (!smf) return smf.error();
    Result<Song> song = makeSong(std::move(*smf), context.midiSampleRate(), name);
    if (!song) return song.error();
    Result<MidiSynth*> synth = implOf(context).midiSynth();
    if (!synth) return synth.error();
    return std::unique_ptr<Source>(std::make_unique<MidiSource>(std::move(*song), **synth));
}

}  // namespace engine::midi
