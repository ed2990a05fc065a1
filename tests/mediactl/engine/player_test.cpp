// The player on the manual output: every pull waits for the decode thread, so these tests
// are exact and run faster than real time.

#include <gtest/gtest.h>

#include <sndfile.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <numbers>
#include <vector>

#include "automation/runtime_error.h"
#include "engine/player.h"
#include "player/decoder.h"
#include "player/fade_shape.h"
#include "player/renderer.h"
#include "midi_builder.h"
#include "audio_checks.h"
#include "manual_player.h"
#include "sound_files.h"

namespace {

using namespace testsupport::manual_player;

// out, stereo, pulled from a start at frame from of signal: its first frames fade in (see
// EveryChangeOfSoundIsSmooth), the rest are signal's exactly.
testing::AssertionResult startsAt(const std::vector<float>& out, const std::vector<float>& signal, std::int64_t from)
{
    const auto frames = static_cast<std::int64_t>(out.size() / 2);
    return sameFrames(slice(out, kFadeFrames, frames - kFadeFrames),
                      slice(signal, from + kFadeFrames, frames - kFadeFrames));
}

class PlayerTest : public Fixture {};

TEST_F(PlayerTest, OpenStandsStoppedAtTheStart)
{
    EXPECT_EQ(player_.state(), PlayState::Stopped);
    EXPECT_EQ(player_.positionMs(), 0);
    EXPECT_EQ(player_.lengthMs(), 2000);
    EXPECT_FALSE(device().isOpen());  // the device waits for the first play
    EXPECT_FALSE(player_.pollEnd());
}

TEST_F(PlayerTest, PlayPullsTheFilesSamplesAndPositionCountsThem)
{
    player_.play();
    ASSERT_EQ(player_.state(), PlayState::Playing);
    EXPECT_EQ(player_.outputFormat(), (engine::AudioFormat{kRate, 2}));
    pull(kFadeFrames);  // the start fades in (see StartsFadeIn)
    std::int64_t pulled = kFadeFrames;
    // Sizes below, at and well beyond what the ring holds at once.
    for (std::size_t frames : {1u, 440u, 511u, 4096u, 30000u, 1u, 7777u}) {
        ASSERT_TRUE(sameFrames(pull(frames), slice(signal_, pulled, static_cast<std::int64_t>(frames))))
            << "after " << pulled;
        pulled += static_cast<std::int64_t>(frames);
        EXPECT_EQ(player_.positionMs(), msOf(pulled));
    }
}

TEST_F(PlayerTest, SeekReadsTheTargetAtOnceAndPlaysFromIt)
{
    struct Case {
        bool paused;
        std::int32_t targetMs;
        std::int32_t expectedMs;
    };
    for (const Case& c : {Case{false, 1500, 1500}, Case{true, 1500, 1500}, Case{false, 250, 250}, Case{true, 3, 3},
                          Case{false, -40, 0}}) {
        SCOPED_TRACE(testing::Message() << "paused " << c.paused << " target " << c.targetMs);
        player_.stop();
        player_.play();
        pull(4410);
        if (c.paused) {
            player_.pause();
            pull(1000);
        }
        player_.seek(c.targetMs);
        EXPECT_EQ(player_.positionMs(), c.expectedMs);
        EXPECT_EQ(player_.state(), c.paused ? PlayState::Paused : PlayState::Playing);
        if (c.paused) {
            EXPECT_TRUE(allSilent(pull(500)));
            EXPECT_EQ(player_.positionMs(), c.expectedMs);
            player_.play();
        }
        const std::int64_t from = std::int64_t{c.expectedMs} * kRate / 1000;
        const std::vector<float> out = pull(4410);
        // While playing, the old sound fades out first; then the new position fades in.
        // Compare what follows the fades exactly.
        const auto fade = static_cast<std::int64_t>(kFadeFrames);
        const std::int64_t fadedOut = c.paused ? 0 : fade;
        const std::int64_t exactFrom = fadedOut + fade;
        EXPECT_TRUE(sameFrames(slice(out, exactFrom, 4410 - exactFrom), slice(signal_, from + fade, 4410 - exactFrom)));
        EXPECT_EQ(player_.positionMs(), c.expectedMs + msOf(4410 - fadedOut));
    }
}

TEST_F(PlayerTest, SeekBeyondTheEndStandsAtTheEnd)
{
    player_.play();
    player_.seek(99999);
    EXPECT_EQ(player_.positionMs(), 2000);
    EXPECT_TRUE(allSilent(pull(100)));
    EXPECT_TRUE(player_.pollEnd());
    EXPECT_EQ(player_.positionMs(), 2000);
}

// Regression: Play from a pause that a seek had moved to the end stayed at the end until the
// next poll stopped it there, so the first press did nothing.
TEST_F(PlayerTest, PlayWhilePausedAtTheEndStartsOver)
{
    player_.play();
    pull(1000);
    player_.pause();
    pull(1000);  // the pause's fade out
    player_.seek(player_.lengthMs());
    player_.play();
    EXPECT_EQ(player_.state(), PlayState::Playing);
    EXPECT_EQ(player_.positionMs(), 0);
    const std::vector<float> played = pull(2205);
    EXPECT_TRUE(
        sameFrames(slice(played, kFadeFrames, 2205 - kFadeFrames), slice(signal_, kFadeFrames, 2205 - kFadeFrames)));
    EXPECT_FALSE(player_.pollEnd());
    EXPECT_EQ(player_.positionMs(), 50);
}

TEST_F(PlayerTest, PauseFadesOutThenHoldsPositionAndResumeFadesIn)
{
    player_.play();
    pull(1000);
    player_.pause();
    EXPECT_EQ(player_.state(), PlayState::Paused);
    const std::vector<float> fade = pull(1000);
    // A short fade of the frames that follow, each quieter than the last, then silence.
    const std::vector<float> expected = slice(signal_, 1000, kFadeFrames);
    double lastGain = 1.0;
    for (std::size_t i = 0; i + 1 < static_cast<std::size_t>(kFadeFrames); ++i) {
        const double gain = fade[2 * i] / expected[2 * i];
        EXPECT_LT(gain, lastGain) << "frame " << i;
        EXPECT_GE(gain, 0.0);
        EXPECT_NEAR(fade[2 * i + 1] / expected[2 * i + 1], gain, 1e-5);
        lastGain = gain;
    }
    EXPECT_TRUE(allSilent(slice(fade, kFadeFrames, 1000 - kFadeFrames)));

    const std::int32_t pausedAt = player_.positionMs();
    EXPECT_EQ(pausedAt, msOf(1000 + kFadeFrames));
    EXPECT_TRUE(allSilent(pull(5000)));
    EXPECT_EQ(player_.positionMs(), pausedAt);

    player_.play();
    const std::vector<float> resumed = pull(1000);
    const std::int64_t next = 1000 + kFadeFrames;
    EXPECT_LT(std::abs(resumed[0]), std::abs(signal_[2 * next]) * 0.05);
    EXPECT_TRUE(sameFrames(slice(resumed, kFadeFrames, 1000 - kFadeFrames),
                           slice(signal_, next + kFadeFrames, 1000 - kFadeFrames)));
}

TEST_F(PlayerTest, StopFadesOutAndReturnsToTheStart)
{
    player_.play();
    pull(9000);
    player_.stop();
    EXPECT_EQ(player_.state(), PlayState::Stopped);
    EXPECT_EQ(player_.positionMs(), 0);
    const std::vector<float> after = pull(2000);
    EXPECT_FALSE(allSilent(slice(after, 0, 10))) << "the sound was cut, not faded";
    EXPECT_TRUE(allSilent(slice(after, kFadeFrames, 2000 - kFadeFrames)));
    EXPECT_EQ(player_.positionMs(), 0);
    player_.play();
    EXPECT_TRUE(startsAt(pull(3000), signal_, 0));
}

TEST_F(PlayerTest, ReachingTheEndStopsThereOnceAndPlayRestarts)
{
    player_.play();
    EXPECT_TRUE(startsAt(pull(kFileFrames - 10), signal_, 0));
    EXPECT_FALSE(player_.pollEnd());
    const std::vector<float> tail = pull(1000);
    EXPECT_TRUE(sameFrames(slice(tail, 0, 10), slice(signal_, kFileFrames - 10, 10)));
    EXPECT_TRUE(allSilent(slice(tail, 10, 990)));

    EXPECT_TRUE(player_.pollEnd());
    EXPECT_FALSE(player_.pollEnd());
    EXPECT_EQ(player_.state(), PlayState::Stopped);
    EXPECT_EQ(player_.positionMs(), player_.lengthMs());
    EXPECT_TRUE(allSilent(pull(100)));

    player_.play();
    EXPECT_EQ(player_.state(), PlayState::Playing);
    EXPECT_EQ(player_.positionMs(), 0);
    EXPECT_TRUE(startsAt(pull(2205), signal_, 0));
    EXPECT_EQ(player_.positionMs(), 50);
}

TEST_F(PlayerTest, AFileThatShrinksWhileItPlaysEndsWhereItsDataEnds)
{
    // 2 s stated; while the first 200 ms play (the decode thread is at most a second ahead),
    // the file is cut to 1.5 s of data.
    player_.play();
    EXPECT_TRUE(startsAt(pull(8820), signal_, 0));
    const std::int64_t kept = kRate * 3 / 2;
    std::filesystem::resize_file(file_, std::filesystem::file_size(file_) - (kFileFrames - kept) * 4);
    EXPECT_TRUE(sameFrames(pull(static_cast<std::size_t>(kept - 8820)), slice(signal_, 8820, kept - 8820)));
    EXPECT_TRUE(allSilent(pull(1000)));
    EXPECT_TRUE(player_.pollEnd());
    EXPECT_EQ(player_.state(), PlayState::Stopped);
    EXPECT_EQ(player_.lengthMs(), 1500);
    EXPECT_EQ(player_.positionMs(), 1500);

    player_.seek(1800);  // within the old length, beyond the data
    EXPECT_EQ(player_.positionMs(), 1500);
}

TEST_F(PlayerTest, AFileTruncatedToNothingWhileItPlaysIsAsLongAsWhatItPlayed)
{
    player_.play();
    EXPECT_TRUE(startsAt(pull(8820), signal_, 0));
    std::filesystem::resize_file(file_, 0);
    // What the decode thread had read ahead still plays; then the sound ends, and the length
    // says where.
    const std::vector<float> rest = pull(kFileFrames);
    EXPECT_TRUE(player_.pollEnd());
    const std::int32_t length = player_.lengthMs();
    EXPECT_LT(length, 2000);
    EXPECT_EQ(player_.positionMs(), length);
    std::int64_t heard = static_cast<std::int64_t>(rest.size()) / 2;  // frames before the silence at the end
    while (heard > 0 && rest[2 * heard - 1] == 0 && rest[2 * heard - 2] == 0) --heard;
    EXPECT_TRUE(allSilent(slice(rest, heard, kFileFrames - heard)));
    EXPECT_EQ(msOf(8820 + heard), length);
    EXPECT_TRUE(sameFrames(slice(rest, 0, heard), slice(signal_, 8820, heard)));

    player_.play();  // at the end: from the start, of which nothing is left
    pull(4410);
    EXPECT_TRUE(player_.pollEnd());
    EXPECT_EQ(player_.positionMs(), player_.lengthMs());
}

// The heap overflow of a file rewritten under the player with more channels (a 20 s mono FLAC
// named .wav, overwritten in place with an 8-channel Ogg, then sought): the sound ends where it
// was, and the next file plays.
TEST_F(PlayerTest, AFileRewrittenAsAnotherSoundWhileItPlaysEndsAndTheNextFilePlays)
{
    const auto song = dir_ / "song.wav";
    testsupport::writeSound(song, {SF_FORMAT_FLAC | SF_FORMAT_PCM_16, kRate, 1},
                            testsupport::sine(20 * kRate, 1, kRate, 440));
    player_.open(song);
    player_.play();
    pull(4410);
    testsupport::writeSound(song, {SF_FORMAT_OGG | SF_FORMAT_VORBIS, kRate, 8},
                            testsupport::sine(kRate, 8, kRate, 660));
    for (const std::int32_t ms : {5000, 15000, 10000}) {
        player_.seek(ms);
        pull(4096);
    }
    EXPECT_TRUE(player_.pollEnd());
    EXPECT_EQ(player_.state(), PlayState::Stopped);
    EXPECT_LT(player_.lengthMs(), 5000);  // where it was before the first seek
    EXPECT_EQ(player_.positionMs(), player_.lengthMs());

    player_.open(file_);
    player_.play();
    EXPECT_TRUE(startsAt(pull(4410), signal_, 0));
}

TEST_F(PlayerTest, ABadFileLeavesTheOldOnePlaying)
{
    const auto bad = dir_ / "bad.wav";
    testsupport::writeText(bad, "this is not a sound");
    player_.play();
    pull(4410);
    try {
        player_.open(bad);
        FAIL() << "a text file opened";
    } catch (const automation::RuntimeError& e) {
        EXPECT_EQ(e.number(), automation::err::InvalidFileFormat) << e.description();
    }
    EXPECT_THROW(player_.open(dir_ / "missing.wav"), automation::RuntimeError);
    EXPECT_EQ(player_.state(), PlayState::Playing);
    EXPECT_EQ(player_.lengthMs(), 2000);
    EXPECT_EQ(player_.positionMs(), 100);
    EXPECT_TRUE(sameFrames(pull(4410), slice(signal_, 4410, 4410)));
    EXPECT_EQ(player_.positionMs(), 200);
}

TEST_F(PlayerTest, ANewFileStopsTheOldSoundWithinAFade)
{
    const auto other = dir_ / "sine.wav";
    testsupport::writeSound(other, {SF_FORMAT_WAV | SF_FORMAT_FLOAT, kRate, 2},
                            testsupport::sine(kRate / 2, 2, kRate, 440.0));
    const std::vector<float> sine = testsupport::readSound(other);
    player_.play();
    pull(4410);
    player_.open(other);
    EXPECT_EQ(player_.state(), PlayState::Stopped);
    EXPECT_EQ(player_.lengthMs(), 500);
    EXPECT_EQ(player_.positionMs(), 0);
    EXPECT_TRUE(allSilent(slice(pull(3000), kFadeFrames, 3000 - kFadeFrames)));
    player_.play();
    EXPECT_TRUE(startsAt(pull(3000), sine, 0));
    EXPECT_EQ(player_.positionMs(), msOf(3000));
}

TEST_F(PlayerTest, CloseLeavesNothingToPlay)
{
    player_.play();
    pull(1000);
    player_.close();
    EXPECT_EQ(player_.state(), PlayState::Closed);
    EXPECT_EQ(player_.lengthMs(), 0);
    EXPECT_EQ(player_.positionMs(), 0);
    EXPECT_TRUE(allSilent(slice(pull(2000), kFadeFrames, 2000 - kFadeFrames)));
    player_.play();
    EXPECT_EQ(player_.state(), PlayState::Closed);
    EXPECT_FALSE(player_.pollEnd());
}

// The largest step between neighbouring samples of one channel, over every channel.
double largestStep(const std::vector<float>& stereo)
{
    double largest = 0;
    for (std::size_t i = 2; i < stereo.size(); ++i)
        largest = std::max(largest, double{std::abs(stereo[i] - stereo[i - 2])});
    return largest;
}

// A loud tone is never cut mid-wave: around every start, stop, pause, resume, seek, switch to
// another file and close, the largest step between two samples is no larger than the tone's
// own. Each change falls where the tone stands near a peak (0.88 of full scale); half a cycle
// more than 440 Hz puts a seek by a second at the opposite phase.
TEST(PlayerFades, EveryChangeOfSoundIsSmooth)
{
    TempDir dir;
    const auto tone = dir / "tone.wav";
    const auto other = dir / "other.wav";
    constexpr double kLoud = 0.9;
    testsupport::writeSound(tone, {SF_FORMAT_WAV | SF_FORMAT_FLOAT, kRate, 2},
                            testsupport::sine(2 * kRate, 2, kRate, 440.5, kLoud));
    testsupport::writeSound(other, {SF_FORMAT_WAV | SF_FORMAT_FLOAT, kRate, 2},
                            testsupport::sine(2 * kRate, 2, kRate, 330.0, kLoud));
    const double own = largestStep(testsupport::readSound(tone));
    ASSERT_GT(own, 0.05);

    using Change = std::function<void(engine::Player&)>;
    struct Case {
        const char* what;
        Change before;  // while the tone plays, 3025 frames in
        Change change;  // the moment measured, after one more buffer
    };
    const Change nothing = [](engine::Player&) {};
    const Change play = [](engine::Player& p) { p.play(); };
    for (const Case& c : {
             Case{"a seek to a point (the trackbar, a click or MPRIS)", nothing,
                  [](engine::Player& p) { p.seek(1257); }},
             Case{"a seek by a second (the Right key)", nothing,
                  [](engine::Player& p) { p.seek(p.positionMs() + 1000); }},
             Case{"a switch to another file", nothing,
                  [&](engine::Player& p) {
                      p.open(other);
                      p.play();
                  }},
             Case{"stop", nothing, [](engine::Player& p) { p.stop(); }},
             Case{"close", nothing, [](engine::Player& p) { p.close(); }},
             Case{"pause", nothing, [](engine::Player& p) { p.pause(); }},
             Case{"resume", [](engine::Player& p) { p.pause(); }, play},
             Case{"start, stopped in the middle",
                  [](engine::Player& p) {
                      p.stop();
                      p.seek(1256);
                  },
                  play},
         }) {
        SCOPED_TRACE(c.what);
        engine::Player player(std::make_unique<ManualOutput>());
        auto& device = static_cast<ManualOutput&>(player.output());
        player.open(tone);
        player.play();
        std::vector<float> heard(2 * (3025 + 512 + 4410));
        device.pull(heard.data(), 3025);
        c.before(player);
        device.pull(heard.data() + 2 * 3025, 512);
        c.change(player);
        device.pull(heard.data() + 2 * (3025 + 512), 4410);
        const double step = largestStep(heard);
        EXPECT_LE(step, own) << "the largest step, " << step << ", against the tone's own " << own;
    }
}

// The volume scales every sound: a change is reached along the fade, with no step larger than
// the tone's own, and then holds exactly; it stays across files; values beyond 0 and 1 are
// taken as those, and one that is not a number is refused.
TEST(PlayerVolume, ScalesEverySoundSmoothlyAndStaysAcrossFiles)
{
    TempDir dir;
    const auto tone = dir / "tone.wav";
    const auto other = dir / "other.wav";
    testsupport::writeSound(tone, {SF_FORMAT_WAV | SF_FORMAT_FLOAT, kRate, 2},
                            testsupport::sine(2 * kRate, 2, kRate, 440.5, 0.9));
    testsupport::writeSound(other, {SF_FORMAT_WAV | SF_FORMAT_FLOAT, kRate, 2},
                            testsupport::sine(kRate, 2, kRate, 330.0, 0.9));
    const std::vector<float> toneSignal = testsupport::readSound(tone);
    const std::vector<float> otherSignal = testsupport::readSound(other);
    const double own = largestStep(toneSignal);
    const auto fade = static_cast<std::int64_t>(kFadeFrames);

    engine::Player player(std::make_unique<ManualOutput>());
    auto& device = static_cast<ManualOutput&>(player.output());
    EXPECT_EQ(player.volume(), 1.0);
    player.open(tone);
    player.play();
    std::vector<float> heard(2 * (3025 + 4410));
    device.pull(heard.data(), 3025);
    player.setVolume(0.25);
    EXPECT_EQ(player.volume(), 0.25);
    device.pull(heard.data() + 2 * 3025, 4410);
    EXPECT_LE(largestStep(heard), own);
    const std::vector<float> quiet = slice(heard, 3025 + fade, 4410 - fade);
    std::vector<float> expected = slice(toneSignal, 3025 + fade, 4410 - fade);
    for (float& sample : expected) sample *= 0.25f;
    EXPECT_TRUE(sameFrames(quiet, expected));

    player.open(other);
    player.play();
    std::vector<float> next(2 * 4410);
    device.pull(next.data(), 4410);
    // The old sound fades out, the new one in; compare what follows.
    expected = slice(otherSignal, fade, 4410 - 2 * fade);
    for (float& sample : expected) sample *= 0.25f;
    EXPECT_TRUE(sameFrames(slice(next, 2 * fade, 4410 - 2 * fade), expected)) << "the volume went with the old file";

    for (const auto& [asked, taken] : {std::pair{2.5, 1.0}, std::pair{-0.5, 0.0}, std::pair{0.75, 0.75}}) {
        player.setVolume(asked);
        EXPECT_EQ(player.volume(), taken) << asked;
    }
    try {
        player.setVolume(std::nan(""));
        ADD_FAILURE() << "a volume that is not a number was taken";
    } catch (const automation::RuntimeError& e) {
        EXPECT_EQ(e.number(), automation::err::InvalidPropertyValue);
    }
    EXPECT_EQ(player.volume(), 0.75);
    player.setVolume(0.0);
    device.pull(next.data(), 4410);
    EXPECT_TRUE(allSilent(slice(next, fade, 4410 - fade)));
}

// Power of one frequency in a signal (Goertzel).
double powerAt(const std::vector<double>& x, double hz, int rate)
{
    const double w = 2 * std::numbers::pi * hz / rate;
    double s1 = 0, s2 = 0;
    for (double v : x) {
        const double s = v + 2 * std::cos(w) * s1 - s2;
        s2 = s1;
        s1 = s;
    }
    return s1 * s1 + s2 * s2 - 2 * std::cos(w) * s1 * s2;
}

TEST(PlayerConversion, A22kMonoFilePlaysAt44kStereoWithExactTimes)
{
    TempDir dir;
    const auto file = dir / "mono22k.wav";
    constexpr int kSourceRate = 22050;
    testsupport::writeSound(file, {SF_FORMAT_WAV | SF_FORMAT_PCM_16, kSourceRate, 1},
                            testsupport::sine(kSourceRate, 1, kSourceRate, 1000.0));
    engine::Player player(std::make_unique<ManualOutput>());
    player.open(file);
    EXPECT_EQ(player.lengthMs(), 1000);
    player.play();
    ASSERT_EQ(player.outputFormat(), (engine::AudioFormat{kRate, 2}));
    auto& device = static_cast<ManualOutput&>(player.output());

    std::vector<float> out(2 * 4410);
    device.pull(out.data(), 4410);
    EXPECT_EQ(player.positionMs(), 100);
    std::vector<double> left;
    for (std::size_t i = 0; i < 4410; ++i) {
        EXPECT_EQ(out[2 * i], out[2 * i + 1]) << "frame " << i;
        left.push_back(out[2 * i]);
    }
    out.assign(2 * kRate, 0.0f);
    device.pull(out.data(), kRate);
    for (std::size_t i = 0; i < static_cast<std::size_t>(kRate); ++i) left.push_back(out[2 * i]);
    EXPECT_TRUE(player.pollEnd());
    EXPECT_EQ(player.positionMs(), 1000);

    // One second of sound: a 1 kHz tone crosses zero 2000 times; the rest is silence.
    const auto last = std::find_if(left.rbegin(), left.rend(), [](double v) { return v != 0.0; });
    const auto soundFrames = static_cast<std::int64_t>(left.rend() - last);
    EXPECT_NEAR(soundFrames, kRate, 4);
    int crossings = 0;
    for (std::int64_t i = 1; i < soundFrames; ++i) crossings += (left[i - 1] < 0) != (left[i] < 0);
    EXPECT_NEAR(crossings, 2000, 2);
    // The image of the tone mirrored about the source's Nyquist frequency stays far below it.
    const std::vector<double> middle(left.begin() + kRate / 4, left.begin() + 3 * kRate / 4);
    const double tone = powerAt(middle, 1000.0, kRate);
    const double image = powerAt(middle, kSourceRate - 1000.0, kRate);
    EXPECT_LT(10 * std::log10(image / tone), -40.0);
}

// Regression: the decode thread used to fill the whole ring, so after a seek it found no room
// until the callback had skipped the stale frames, and the first callback after every seek
// played silence. It reads ahead half the ring; the other half takes the new position at once.
TEST(DecodeThread, ASeeksFramesAreReadyBeforeTheStaleOnesAreSkipped)
{
    TempDir dir;
    const auto file = dir / "ramp.wav";
    testsupport::writeSound(file, {SF_FORMAT_WAV | SF_FORMAT_PCM_16, kRate, 2},
                            testsupport::testSignal(kFileFrames, 2));
    const std::vector<float> signal = testsupport::readSound(file);

    const auto shared = std::make_shared<engine::Pipeline>();
    engine::Pipeline& pipeline = *shared;
    pipeline.ring.allocate(kRate / 2, 2);
    engine::DecodeThread decoder(shared);
    const auto post = [&](engine::DecodeCommand command, std::int32_t ms) {
        pipeline.startGeneration(ms, std::int64_t{ms} * kRate / 1000, std::move(command));
    };
    // Fresh frames of the current generation, once the decode thread has begun it.
    const auto fresh = [&]() -> std::size_t {
        const auto start = pipeline.timeline.startFrame;
        if (pipeline.readyGeneration.load() != pipeline.requestedGeneration.load() || !start) return 0;
        return static_cast<std::size_t>(pipeline.ring.written() - *start);
    };
    // Nothing consumes: the decode thread stops once it is as far ahead as it goes.
    const std::size_t aheadAtLeast = pipeline.ring.capacity() / 2 - 256;
    const auto waitForFresh = [&] {
        std::unique_lock lock(pipeline.mutex);
        return pipeline.framesReady.wait_for(lock, std::chrono::seconds(20), [&] { return fresh() >= aheadAtLeast; });
    };

    engine::DecodeCommand open;
    open.kind = engine::DecodeCommand::Kind::Open;
    open.source = engine::openSource(file, *pipeline.context);
    open.converter = engine::FormatConverter::make({kRate, 2}, {kRate, 2}).take();
    post(std::move(open), 0);
    ASSERT_TRUE(waitForFresh());

    engine::DecodeCommand seek;
    seek.kind = engine::DecodeCommand::Kind::Seek;
    post(std::move(seek), 1500);
    ASSERT_TRUE(waitForFresh()) << "the new position waited for room";

    pipeline.ring.skipStale();
    std::vector<float> out(2 * 4096);
    ASSERT_EQ(pipeline.ring.read(out.data(), 4096), 4096u);
    EXPECT_TRUE(sameFrames(out, slice(signal, kRate * 3 / 2, 4096)));
}

// The real-time callback alone, with the test as the decode thread: it never waits, once a
// new generation is asked for it plays nothing from before it, and it counts the frames it had
// to leave silent before the end (an underrun), but not those after the end.
TEST(RealtimeRender, PlaysWhatIsReadyAndNothingStale)
{
    struct Case {
        const char* what;
        std::size_t stale;  // frames written before the ring was marked stale
        std::size_t held;   // frames written after
        bool pending;       // a newer generation asked for, not yet begun
        bool ended;         // the decode thread found the end after the held frames
        std::size_t played;
        std::size_t unfilled;
    };
    constexpr std::size_t kAsk = 400;
    for (const Case& c : {Case{"frames held play", 0, 600, false, false, kAsk, 0},
                          Case{"an underrun plays what is held, then silence", 0, 50, false, false, 50, kAsk - 50},
                          Case{"the end plays what is held, then silence", 0, 50, false, true, 50, 0},
                          Case{"stale frames are skipped", 120, 600, false, false, kAsk, 0},
                          Case{"a pending generation plays silence and takes nothing", 0, 600, true, false, 0, 0}}) {
        SCOPED_TRACE(c.what);
        engine::Pipeline pipeline;
        pipeline.ring.allocate(1000, 2);
        // As the decode thread writes: straight into the ring's free run (no wrap here).
        const auto write = [&](std::size_t count, float base) {
            std::size_t room = count;
            float* span = pipeline.ring.writeSpan(room);
            ASSERT_EQ(room, count);
            for (std::size_t i = 0; i < count; ++i) {
                span[2 * i] = base + static_cast<float>(i);
                span[2 * i + 1] = -(base + static_cast<float>(i));
            }
            pipeline.ring.commit(count);
        };
        write(c.stale, 1000);
        if (c.stale > 0) pipeline.ring.markStale();
        write(c.held, 1);
        if (c.ended) pipeline.endIndex = pipeline.ring.written();
        pipeline.readyGeneration = 1;
        pipeline.requestedGeneration = c.pending ? 2 : 1;
        pipeline.playing = true;
        engine::Renderer renderer(pipeline);
        renderer.prepare({kRate, 2});

        std::vector<float> out(2 * kAsk, 7.0f);
        renderer.renderFrames(out.data(), kAsk);
        std::vector<float> expected(2 * kAsk, 0.0f);
        for (std::size_t i = 0; i < c.played; ++i) {
            expected[2 * i] = 1 + static_cast<float>(i);
            expected[2 * i + 1] = -(1 + static_cast<float>(i));
        }
        // The start fades in: quieter frames of the same sign, the last of the fade and all
        // after it as written.
        for (std::size_t i = 0; i < std::min(c.played, static_cast<std::size_t>(kFadeFrames - 1)); ++i)
            for (std::size_t k : {2 * i, 2 * i + 1}) {
                EXPECT_GT(out[k] * expected[k], 0.0f) << "frame " << i;
                EXPECT_LT(std::abs(out[k]), std::abs(expected[k])) << "frame " << i;
                out[k] = expected[k];
            }
        EXPECT_TRUE(sameFrames(out, expected));
        EXPECT_EQ(pipeline.ring.taken(), c.pending ? 0 : c.stale + c.played);
        EXPECT_EQ(pipeline.unfilledFrames.load(), c.unfilled);
    }
}

// MIDI through the player: the player never knows the file type, and two MIDI files share one
// synthesizer, which only the decode thread may drive, even while the next file is opened.
TEST(PlayerMidi, PlaysToTheEndAndSwitchesFilesWhilePlaying)
{
    TempDir dir;
    const auto midi = [&](const char* name, int key, std::uint32_t ticks) {
        testsupport::MidiTrack track;
        track.tempo(0, 500000).programChange(0, 0, 0).noteOn(0, 0, key, 100).noteOff(ticks, 0, key).endOfTrack(0);
        const auto file = dir / name;
        testsupport::writeBytes(file, testsupport::midiFile(0, 480, {track}));
        return file;
    };
    const auto first = midi("first.mid", 60, 480);    // a quarter note: 500 ms
    const auto second = midi("second.mid", 72, 960);  // a half note: 1000 ms

    engine::Player player(std::make_unique<ManualOutput>());
    auto& device = static_cast<ManualOutput&>(player.output());
    player.open(first);
    player.play();
    std::vector<float> out(2 * 4410);
    device.pull(out.data(), 4410);
    EXPECT_FALSE(allSilent(out));
    EXPECT_EQ(player.positionMs(), 100);

    player.open(second);
    EXPECT_EQ(player.positionMs(), 0);
    player.play();
    const std::int32_t length = player.lengthMs();
    EXPECT_GE(length, 1000);
    std::int64_t pulled = 0;
    bool sounded = false;
    while (!player.pollEnd()) {
        ASSERT_LE(pulled, std::int64_t{length} * kRate / 1000 + 4410) << "played past the end";
        device.pull(out.data(), 4410);
        pulled += 4410;
        sounded = sounded || !allSilent(out);
    }
    EXPECT_TRUE(sounded);
    EXPECT_EQ(player.positionMs(), length);
}

}  // namespace
