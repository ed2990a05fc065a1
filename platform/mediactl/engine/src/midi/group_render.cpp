#include "group_render.h"

#include <sched.h>

#include <algorithm>
#include <cstring>
#include <optional>

namespace engine::midi {
namespace {
// Frames each group renders between two hand-overs to the team (370 ms at 44.1 kHz): waking
// the team costs some tens of microseconds, and the groups' work evens out over a long step.
constexpr std::size_t kStepFrames = 16384;
}  // namespace

struct GroupRender::Group {
    explicit Group(Song s) : song(std::move(s)), frames(kStepFrames * 2) {}

    Song song;  // before sequencer, which refers to it
    std::unique_ptr<MidiSynth> synth;
    std::unique_ptr<Sequencer> sequencer;
    std::vector<float> frames;  // its last step
    std::size_t fill = 0;       // frames in it
};

GroupRender::GroupRender(const FluidSynthFunctions& fluid, int threads)
    : team_(threads), fluid_(fluid), mix_(kStepFrames * 2)
{
}
GroupRender::~GroupRender() = default;

Result<std::unique_ptr<GroupRender>> GroupRender::make(const Song& song, const NoteGroups& groups,
                                                       const std::filesystem::path& soundFont, int threads)
{
    const Result<const FluidSynthFunctions*> fluid = fluidSynth();
    if (!fluid) return fluid.error();
    std::unique_ptr<GroupRender> made(new GroupRender(**fluid, std::max(1, threads)));
    for (int g = 0; g < groups.count; ++g) made->groups_.push_back(std::make_unique<Group>(songOfGroup(song, groups, g)));
    std::vector<std::optional<Error>> failed(made->groups_.size());
    made->team_.run(groups.count, [&](int g) {
        Group& group = *made->groups_[static_cast<std::size_t>(g)];
        Result<std::unique_ptr<MidiSynth>> loaded = MidiSynth::loadSoundFont(song.sampleRate, soundFont);
        if (!loaded) {
            failed[static_cast<std::size_t>(g)] = loaded.error();
            return;
        }
        group.synth = std::move(*loaded);
        group.sequencer = std::make_unique<Sequencer>(group.song, *group.synth);
    });
    for (const std::optional<Error>& error : failed)
        if (error) return *error;
    return made;
}

int GroupRender::threadsFor(const NoteGroups& groups)
{
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    const int cores = sched_getaffinity(0, sizeof(cpus), &cpus) == 0 ? CPU_COUNT(&cpus) : 1;
    return std::clamp(cores, 1, groups.count);
}

bool GroupRender::renderStep()
{
    team_.run(static_cast<int>(groups_.size()), [this](int g) {
        // OpenMP's thread count is each thread's own (see Sequencer::restart).
        if (fluid_.omp_set_num_threads) fluid_.omp_set_num_threads(1);
        Group& group = *groups_[static_cast<std::size_t>(g)];
        group.fill = group.sequencer->render(group.frames.data(), kStepFrames);
    });
    // Every group has the song's length, so all render as many frames.
    mixFill_ = groups_[0]->fill;
    mixRead_ = 0;
    const std::size_t samples = mixFill_ * 2;
    std::memcpy(mix_.data(), groups_[0]->frames.data(), samples * sizeof(float));
    for (std::size_t g = 1; g < groups_.size(); ++g) {
        const float* from = groups_[g]->frames.data();
        for (std::size_t i = 0; i < samples; ++i) mix_[i] += from[i];
    }
    return mixFill_ > 0;
}

std::size_t GroupRender::render(float* out, std::size_t frames)
{
    std::size_t done = 0;
    while (done < frames) {
        if (mixRead_ == mixFill_ && !renderStep()) break;
        const std::size_t n = std::min(frames - done, mixFill_ - mixRead_);
        std::memcpy(out + done * 2, mix_.data() + mixRead_ * 2, n * 2 * sizeof(float));
        mixRead_ += n;
        done += n;
    }
    return done;
}

std::int64_t GroupRender::seek(std::int64_t frame)
{
    std::vector<std::int64_t> reached(groups_.size());
    team_.run(static_cast<int>(groups_.size()), [&](int g) {
        if (fluid_.omp_set_num_threads) fluid_.omp_set_num_threads(1);
        reached[static_cast<std::size_t>(g)] = groups_[static_cast<std::size_t>(g)]->sequencer->seek(frame);
    });
    mixRead_ = mixFill_ = 0;
    return reached[0];
}

}  // namespace engine::midi
