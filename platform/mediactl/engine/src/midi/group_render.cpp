/*
 * Renders a song as several partial songs in parallel and adds them into one stereo stream. render
 * hands out frames from mix_; when that runs dry, mixStep waits for the next step of every group,
 * sums it and advances taken_, which frees a slot in each group's ring. The worker threads and the
 * caller both pick work with nextStep and run it with renderStep. Samples are written and summed
 * with the mutex let go: a group's rendering flag keeps other threads off it, and a slot stays
 * untouched until taken_ moves past it.
 */
#include "group_render.h"

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <system_error>

#include "sequencer.h"
#include "synth.h"

namespace engine::midi {

struct GroupRender::Group {
    explicit Group(Song s) : song(std::move(s))
    {
        for (auto& step : steps) step.resize(kStepFrames * 2);
    }

    Song song;  // before sequencer, which refers to it
    std::unique_ptr<MidiSynth> synth;
    std::unique_ptr<Sequencer> sequencer;
    std::array<std::vector<float>, kStepsAhead> steps;  // step n in steps[n % kStepsAhead]
    std::array<std::size_t, kStepsAhead> fills{};       // frames in each
    std::uint64_t rendered = 0;                         // steps since the last seek
    bool rendering = false;
    bool ended = false;  // its last step came short: the song's end
};

GroupRender::GroupRender(const FluidSynthFunctions& fluid) : fluid_(fluid), mix_(kStepFrames * 2) {}

GroupRender::~GroupRender()
{
    {
        // Set under the mutex, so that a worker that has just read quit_ as false is already
        // waiting when the notification comes and cannot miss it.
        std::lock_guard lock(mutex_);
        quit_ = true;
    }
    stepFree_.notify_all();
    for (std::thread& t : threads_) t.join();
}

Result<std::unique_ptr<GroupRender>> GroupRender::make(const Song& song, const NoteGroups& groups,
                                                       const std::filesystem::path& soundFont, int threads)
{
    const Result<const FluidSynthFunctions*> fluid = fluidSynth();
    if (!fluid) return fluid.error();
    std::unique_ptr<GroupRender> made(new GroupRender(**fluid));
    for (int g = 0; g < groups.count; ++g)
        made->groups_.push_back(std::make_unique<Group>(songOfGroup(song, groups, g)));

    // Thread t loads groups t, t + threads...
    threads = std::clamp(threads, 1, groups.count);
    // One entry per group, so the loading threads write their failures without a lock.
    std::vector<std::optional<Error>> failed(made->groups_.size());
    const auto load = [&](std::size_t first) {
        // With 5 groups and 2 threads, thread 0 loads groups 0, 2 and 4, and thread 1 loads 1 and
        // 3.
        for (std::size_t g = first; g < made->groups_.size(); g += static_cast<std::size_t>(threads)) {
            Result<std::unique_ptr<MidiSynth>> loaded = MidiSynth::loadSoundFont(song.sampleRate, soundFont);
            if (!loaded) {
                failed[g] = loaded.error();
                continue;
            }
            Group& group = *made->groups_[g];
            group.synth = std::move(*loaded);
            group.sequencer = std::make_unique<Sequencer>(group.song, *group.synth);
        }
    };
    // Where the process can start no more threads, this one loads what they would have.
    std::vector<std::thread> loaders;
    std::vector<std::size_t> loadedHere{0};
    for (int t = 1; t < threads; ++t) {
        try {
            loaders.emplace_back(load, static_cast<std::size_t>(t));
        } catch (const std::system_error&) {
            loadedHere.push_back(static_cast<std::size_t>(t));
        }
    }
    for (const std::size_t first : loadedHere) load(first);
    for (std::thread& t : loaders) t.join();
    // The lowest-numbered group's error is returned, whichever thread failed first.
    for (const std::optional<Error>& error : failed)
        if (error) return *error;

    // Workers start only once every group has its synthesizer and sequencer. They count from 1
    // because the caller is the remaining thread.
    for (int t = 1; t < threads; ++t) {
        try {
            made->threads_.emplace_back([r = made.get()] { r->serve(); });
        } catch (const std::system_error&) {
            break;  // the caller renders what the threads do not (mixStep)
        }
        pthread_setname_np(made->threads_.back().native_handle(), "mellorin-render");
    }
    return made;
}

int GroupRender::threadsFor(const NoteGroups& groups)
{
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    const int cores = sched_getaffinity(0, sizeof(cpus), &cpus) == 0 ? CPU_COUNT(&cpus) : 1;
    return std::clamp(cores, 1, groups.count);
}

GroupRender::Group* GroupRender::nextStep()
{
    if (held_) return nullptr;
    Group* next = nullptr;
    for (auto& group : groups_) {
        Group& g = *group;
        // A full ring stops a group: with taken_ at 3, step 11 would land in slot 3, which the
        // caller has yet to take.
        if (g.rendering || g.ended || g.rendered >= taken_ + kStepsAhead) continue;
        if (!next || g.rendered < next->rendered) next = &g;
    }
    return next;
}

void GroupRender::renderStep(std::unique_lock<std::mutex>& lock, Group& group)
{
    // Marked before the lock goes, so that nextStep offers this group to no other thread and seek
    // knows to wait for it.
    group.rendering = true;
    ++rendering_;
    const std::size_t slot = group.rendered % kStepsAhead;
    lock.unlock();
    const std::size_t fill = group.sequencer->render(group.steps[slot].data(), kStepFrames);
    lock.lock();
    group.fills[slot] = fill;
    // A step that is exactly full does not end the group; the end then shows only in the next
    // step.
    group.ended = fill < kStepFrames;
    ++group.rendered;
    group.rendering = false;
    --rendering_;
    // One is enough: only the calling thread waits on stepDone_, in mixStep or seek.
    stepDone_.notify_one();
}

void GroupRender::serve()
{
    // OpenMP's thread count is each thread's own (see Sequencer::restart, which sets the
    // caller's as it seeks).
    if (fluid_.omp_set_num_threads) fluid_.omp_set_num_threads(1);
    std::unique_lock lock(mutex_);
    while (!quit_) {
        if (Group* group = nextStep())
            renderStep(lock, *group);
        else
            stepFree_.wait(lock);
    }
}

bool GroupRender::mixStep()
{
    std::unique_lock lock(mutex_);
    if (held_) {
        held_ = false;
        stepFree_.notify_all();
    }
    const auto ready = [&] {
        return std::all_of(groups_.begin(), groups_.end(), [&](const auto& g) { return g->rendered > taken_; });
    };
    while (!ready()) {
        // Every group ends at the same step, the song having one length.
        const auto over = [&](const auto& g) { return g->ended && g->rendered <= taken_; };
        // A song of 40000 frames ends in its third step, with 7232 frames; once taken_ is 3, no
        // group has a step left to give.
        if (std::any_of(groups_.begin(), groups_.end(), over)) return false;
        if (Group* group = nextStep())
            renderStep(lock, *group);
        else
            stepDone_.wait(lock);
    }
    lock.unlock();
    // The step's slots are not rendered into again until it is taken.
    const std::size_t slot = taken_ % kStepsAhead;
    mixFill_ = groups_[0]->fills[slot];
    mixRead_ = 0;
    const std::size_t samples = mixFill_ * 2;
    // The first group is copied rather than added, which overwrites the previous step, so mix_
    // needs no clearing.
    std::memcpy(mix_.data(), groups_[0]->steps[slot].data(), samples * sizeof(float));
    for (std::size_t g = 1; g < groups_.size(); ++g) {
        const float* from = groups_[g]->steps[slot].data();
        for (std::size_t i = 0; i < samples; ++i) mix_[i] += from[i];
    }
    lock.lock();
    ++taken_;
    // All are woken because one taken step can open a slot in several groups at once.
    stepFree_.notify_all();
    return mixFill_ > 0;
}

std::size_t GroupRender::render(float* out, std::size_t frames)
{
    std::size_t done = 0;
    while (done < frames) {
        if (mixRead_ == mixFill_ && !mixStep()) break;
        // Asked for 20000 frames with nothing left over, this copies 16384, then 3616 of the next
        // step, and leaves the rest for the next call.
        const std::size_t n = std::min(frames - done, mixFill_ - mixRead_);
        std::memcpy(out + done * 2, mix_.data() + mixRead_ * 2, n * 2 * sizeof(float));
        mixRead_ += n;
        done += n;
    }
    return done;
}

std::int64_t GroupRender::seek(std::int64_t frame)
{
    std::unique_lock lock(mutex_);
    // Held before waiting: otherwise the workers could keep starting steps and rendering_ might
    // not reach zero.
    held_ = true;
    stepDone_.wait(lock, [&] { return rendering_ == 0; });
    lock.unlock();
    // No other thread touches a group until held_ is let go.
    std::int64_t reached = 0;
    for (auto& group : groups_) reached = group->sequencer->seek(frame);
    lock.lock();
    for (auto& group : groups_) {
        // Reset together with taken_, since both count from the seek and choose the slot; steps
        // rendered ahead of the old position are thereby discarded.
        group->rendered = 0;
        group->ended = false;
    }
    taken_ = 0;
    held_ = false;
    stepFree_.notify_all();
    // Drops what was left of the old step, so that the next render begins with a fresh one.
    mixRead_ = mixFill_ = 0;
    return reached;
}

}  // namespace engine::midi
