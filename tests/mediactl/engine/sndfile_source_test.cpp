// The libsndfile source: lengths to the millisecond, sample-exact reads, seeking.

#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <vector>

#include "engine/source.h"
#include "sound_files.h"

namespace {

using testsupport::SoundSpec;
using testsupport::TempDir;

// Writes sound files with libsndfile or the test helpers, opens them through engine::openSource
// and compares format, length and samples with what was written. Tests that need exact samples get
// them from writePcm, which returns the floats a correct read must give; readAll then drains the
// source from its current position, so after a seek it yields just the remainder. Later tests
// damage or replace the file, before opening or during play, and check where the stream ends and
// whether a seek revives it. Reads count in frames, while the vectors hold interleaved samples.
std::vector<float> readAll(engine::Source& source)
{
    const int channels = source.format().channels;
    std::vector<float> all;
    std::vector<float> block(1000 * channels);
    // A short block does not end the loop, only a read of 0 frames does. The count is in frames,
    // so it is multiplied by the channels to get samples.
    while (std::size_t got = source.read(block.data(), 1000))
        all.insert(all.end(), block.begin(), block.begin() + static_cast<long>(got * channels));
    return all;
}

// The length is given in frames and in whole milliseconds, so that the rounding is checked and not
// only the count.
struct LengthCase {
    const char* name;
    SoundSpec spec;
    std::int64_t frames;
    std::int32_t expectedMs;
};

class SndfileLength : public testing::TestWithParam<LengthCase> {};

// The stated length and the number of samples actually read are checked separately, as a header
// can be right while reading stops early.
TEST_P(SndfileLength, IsExactToTheMillisecond)
{
    const LengthCase& c = GetParam();
    TempDir dir;
    // The extension is the same for WAV and AU, so it does not tell the formats apart.
    const auto file = dir / (std::string(c.name) + ".snd");
    testsupport::writeSound(file, c.spec, testsupport::sine(c.frames, c.spec.channels, c.spec.sampleRate, 440));
    // Declared before the source and therefore destroyed after it; the source is opened with a
    // reference to this context.
    engine::SourceContext context;
    auto source = engine::openSource(file, context);
    EXPECT_EQ(source->format(), (engine::AudioFormat{c.spec.sampleRate, c.spec.channels}));
    EXPECT_EQ(source->lengthFrames(), c.frames);
    EXPECT_EQ(source->lengthMs(), c.expectedMs);
    EXPECT_EQ(readAll(*source).size(), static_cast<std::size_t>(c.frames * c.spec.channels));
}

INSTANTIATE_TEST_SUITE_P(
    Formats, SndfileLength,
    testing::Values(
        // 12345 frames at 8 kHz are 1543.125 ms: rounded down.
        LengthCase{"wav_u8_mono_8k", {SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 8000, 1}, 12345, 1543},
        LengthCase{"wav_s16_stereo_44k", {SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2}, 44100 * 2 + 44, 2000},
        LengthCase{"wav_s16_stereo_44k_just_under", {SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2}, 44099, 999},
        LengthCase{"wav_s24_mono_48k", {SF_FORMAT_WAV | SF_FORMAT_PCM_24, 48000, 1}, 48047, 1000},
        LengthCase{"wav_float_stereo_22k", {SF_FORMAT_WAV | SF_FORMAT_FLOAT, 22050, 2}, 22050 * 3 / 2, 1500},
        LengthCase{"au_s16_mono_11k", {SF_FORMAT_AU | SF_FORMAT_PCM_16, 11025, 1}, 11026, 1000},
        LengthCase{"au_ulaw_mono_8k", {SF_FORMAT_AU | SF_FORMAT_ULAW, 8000, 1}, 8007, 1000},
        LengthCase{"wav_empty_data", {SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 1}, 0, 0}),
    [](const testing::TestParamInfo<LengthCase>& info) { return std::string(info.param.name); });

// Integer samples of the given depth, distinct per frame and channel, written as integers so
// that no float-to-int scaling stands between what is written and what is expected.
struct Pcm {
    std::vector<float> expected;  // v / 2^(bits-1)
};

// Writes the pattern to the file and returns the floats that reading it must give. It can be used
// only for encodings that keep integer samples of the given depth unchanged.
Pcm writePcm(const std::filesystem::path& file, int format, int bits, int channels, int frames)
{
    std::vector<int> samples;
    Pcm pcm;
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c) {
            const long full = 1L << (bits - 1);
            // The remainder lies in 0 to 2 * full - 1, so v covers the signed range of the depth.
            // With 16 bits, frame 0 of channel 0 gives -32768 and frame 1 gives 7919 - 32768 =
            // -24849. The term with c sets the channels apart from frame 0 on, so swapped channels
            // show.
            const long v = (static_cast<long>(i) * 7919 * (c + 1) + c * 104729) % (2 * full) - full;
            // libsndfile takes int samples as full 32-bit values and keeps the upper bits for
            // narrower formats, so the value is moved to the top. Without the shift the file would
            // hold next to nothing of it.
            samples.push_back(static_cast<int>(v << (32 - bits)));
            // A float has 24 significant bits, so the quotient is exact even for 24-bit samples,
            // and tests may compare with equality.
            pcm.expected.push_back(static_cast<float>(static_cast<double>(v) / static_cast<double>(full)));
        }
    SF_INFO info{0, 44100, channels, format, 0, 0};
    SNDFILE* out = sf_open(file.c_str(), SFM_WRITE, &info);
    // With no handle to ask, a null argument fetches the error of the failed open.
    if (!out) throw std::runtime_error(sf_strerror(nullptr));
    sf_writef_int(out, samples.data(), frames);
    // Closing completes the file, so it has to happen before a source opens it.
    sf_close(out);
    return pcm;
}

// The depth must match the one in the format, since it sets both the written values and the
// divisor of the expected ones.
struct ExactCase {
    const char* name;
    int format;
    int bits;
    int channels;
};

class SndfileExact : public testing::TestWithParam<ExactCase> {};

TEST_P(SndfileExact, ReadsWhatWasWritten)
{
    const ExactCase& c = GetParam();
    TempDir dir;
    const auto file = dir / "exact.snd";
    const Pcm pcm = writePcm(file, c.format, c.bits, c.channels, 5000);
    engine::SourceContext context;
    auto source = engine::openSource(file, context);
    // Compares whole vectors, so a missing or surplus block fails as well as a wrong sample. The
    // 5000 frames take several of readAll's blocks, which covers the seams between them.
    EXPECT_EQ(readAll(*source), pcm.expected);
}

INSTANTIATE_TEST_SUITE_P(Encodings, SndfileExact,
                         testing::Values(ExactCase{"wav_pcm8", SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 8, 1},
                                         ExactCase{"wav_pcm16_stereo", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 16, 2},
                                         ExactCase{"wav_pcm24_mono", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 24, 1},
                                         ExactCase{"au_pcm16_stereo", SF_FORMAT_AU | SF_FORMAT_PCM_16, 16, 2}),
                         [](const testing::TestParamInfo<ExactCase>& info) { return std::string(info.param.name); });

// Pins the scale with values written as shorts, independently of writePcm's shift. Dividing by
// 32768 maps -32768 to exactly -1 and leaves 32767 just below 1.
TEST(SndfileSource, SixteenBitValueReadsAsValueOver32768)
{
    TempDir dir;
    const auto file = dir / "values.wav";
    SF_INFO info{0, 8000, 1, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 0, 0};
    SNDFILE* out = sf_open(file.c_str(), SFM_WRITE, &info);
    ASSERT_NE(out, nullptr);
    const std::vector<short> values{-32768, -1, 0, 1, 12345, 32767};
    sf_write_short(out, values.data(), static_cast<sf_count_t>(values.size()));
    sf_close(out);

    engine::SourceContext context;
    auto source = engine::openSource(file, context);
    std::vector<float> read(values.size());
    // The count is in frames, which equals the number of values only because the file is mono.
    ASSERT_EQ(source->read(read.data(), read.size()), values.size());
    for (std::size_t i = 0; i < values.size(); ++i) EXPECT_EQ(read[i], values[i] / 32768.0f) << "sample " << i;
}

TEST(SndfileSource, SeekThenReadGivesTheFramesFromThere)
{
    TempDir dir;
    const auto file = dir / "seek.wav";
    const int channels = 2;
    const auto written = writePcm(file, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 16, channels, 3000).expected;
    engine::SourceContext context;
    auto source = engine::openSource(file, context);

    std::vector<float> block(100 * channels);
    // The targets go forward and back, and the last one leaves a single frame, so the read there
    // must return 1 and not 100.
    for (std::int64_t target : {2000, 17, 0, 2999}) {
        ASSERT_EQ(source->seek(target), target);
        const std::size_t got = source->read(block.data(), 100);
        ASSERT_EQ(got, static_cast<std::size_t>(std::min<std::int64_t>(100, 3000 - target)));
        // Positions are in frames but the vector is interleaved: target 17 starts at sample 34.
        for (std::size_t i = 0; i < got * channels; ++i)
            ASSERT_EQ(block[i], written[static_cast<std::size_t>(target * channels) + i]) << "from " << target;
    }
    // Targets outside the file are clamped, and seek returns the position it really took. At the
    // end position a read gives 0 frames.
    EXPECT_EQ(source->seek(-5), 0);
    EXPECT_EQ(source->seek(1'000'000), 3000);
    EXPECT_EQ(source->read(block.data(), 100), 0u);
}

TEST(SndfileSource, TruncatedDataEndsAtTheLastWholeFrame)
{
    // The header states more frames than the file holds: the length is a hint, reading ends
    // where the data does.
    TempDir dir;
    const auto whole = dir / "whole.wav";
    const auto written = writePcm(whole, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 16, 1, 1000).expected;
    const auto cut = dir / "cut.wav";
    std::filesystem::copy_file(whole, cut);
    // Of the 2000 data bytes 1201 go, which leaves 799: 399 whole samples and one odd byte that
    // must not become a sample.
    std::filesystem::resize_file(cut, std::filesystem::file_size(whole) - 600 * 2 - 1);

    engine::SourceContext context;
    auto source = engine::openSource(cut, context);
    const auto read = readAll(*source);
    ASSERT_EQ(read.size(), 399u);
    EXPECT_TRUE(std::equal(read.begin(), read.end(), written.begin()));
    // Asked after reading to the end, when the length has been corrected to what was found. The
    // seek below is clamped to this new length as well.
    EXPECT_EQ(source->lengthFrames(), 399);
    EXPECT_EQ(source->lengthMs(), 399 * 1000 / 44100);
    EXPECT_EQ(source->seek(1000), 399);
}

// A WAV being recorded, or cut off while it was, states 0 or 0xFFFFFFFF bytes in its RIFF and
// data sizes. It plays the data the file holds, whatever chunks stand before the data.
TEST(SndfileSource, UnstatedDataSizesPlayWhatTheFileHolds)
{
    TempDir dir;
    const auto whole = dir / "whole.wav";
    const auto written = writePcm(whole, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 16, 2, 300).expected;
    std::vector<std::uint8_t> bytes;
    {
        std::ifstream in(whole, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    // RIFF sizes are stored with the lowest byte first, whatever the byte order of the machine.
    const auto put32 = [](std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
    };
    // Gives the offset of the chunk's name; its size field follows 4 bytes later. The end is moved
    // back by one because the literal's closing zero is not in the file.
    const auto dataAt = [](const std::vector<std::uint8_t>& b) {
        return static_cast<std::size_t>(std::search(b.begin(), b.end(), std::begin("data"), std::end("data") - 1) -
                                        b.begin());
    };
    // A LIST chunk before the data, as recorders write.
    std::vector<std::uint8_t> listed = bytes;
    // The size of 5 is odd, so a padding byte follows that the size does not count. Whoever looks
    // for the data chunk must step over 6 bytes to find it.
    const std::vector<std::uint8_t> list = {'L', 'I', 'S', 'T', 5, 0, 0, 0, 'I', 'N', 'F', 'O', '!', 0};
    listed.insert(listed.begin() + static_cast<long>(dataAt(bytes)), list.begin(), list.end());
    const struct {
        const char* name;
        const std::vector<std::uint8_t>* base;
        std::uint32_t riffSize, dataSize;
    } cases[] = {
        {"data size 0", &bytes, 0, 0},
        {"data size 0xFFFFFFFF", &bytes, 0xFFFFFFFF, 0xFFFFFFFF},
        {"data size 0, RIFF size right", &bytes, static_cast<std::uint32_t>(bytes.size() - 8), 0},
        {"data size 0 after a LIST chunk", &listed, 0, 0},
    };
    // Each round patches a fresh copy, so the sizes of one case do not carry over into the next.
    // The data chunk is located again in the copy because the LIST chunk moves it.
    for (const auto& c : cases) {
        std::vector<std::uint8_t> patched = *c.base;
        put32(patched, 4, c.riffSize);
        put32(patched, dataAt(patched) + 4, c.dataSize);
        const auto file = dir / "recording.wav";
        testsupport::writeBytes(file, patched);
        engine::SourceContext context;
        auto source = engine::openSource(file, context);
        EXPECT_EQ(source->lengthFrames(), 300) << c.name;
        EXPECT_EQ(readAll(*source), written) << c.name;
        ASSERT_EQ(source->seek(100), 100) << c.name;
        // Seeking must count from the start of the samples and not of the file: frame 100 of two
        // channels is sample 200 of what was written.
        const auto rest = readAll(*source);
        EXPECT_TRUE(std::equal(rest.begin(), rest.end(), written.begin() + 200)) << c.name;
    }
}

TEST(SndfileSource, ADecodingFailureEndsTheStreamAtTheLastGoodFrame)
{
    // FLAC loses sync in a stretch of garbage halfway through; the frames before it are exact.
    TempDir dir;
    const auto file = dir / "damaged.flac";
    const auto written = writePcm(file, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 16, 1, 88200).expected;
    {
        // Opening for both input and output keeps the existing contents; output alone would empty
        // the file.
        std::fstream io(file, std::ios::in | std::ios::out | std::ios::binary);
        const auto size = static_cast<long>(std::filesystem::file_size(file));
        io.seekp(size / 2);
        for (int i = 0; i < 2000; ++i) io.put(static_cast<char>(0xFF));
    }
    engine::SourceContext context;
    auto source = engine::openSource(file, context);
    // The header is undamaged, so before any reading the source still reports the full length.
    ASSERT_EQ(source->lengthFrames(), 88200);
    const auto read = readAll(*source);
    // The exact frame where decoding fails depends on how the encoder laid out the file, so only
    // its bounds are checked: some frames come, but not all.
    ASSERT_GT(read.size(), 0u);
    ASSERT_LT(read.size(), written.size());
    EXPECT_TRUE(std::equal(read.begin(), read.end(), written.begin()));
    float more[16];
    EXPECT_EQ(source->read(more, 16), 0u);  // stays ended

    ASSERT_EQ(source->seek(0), 0);  // a seek before the damage plays again
    // The second pass must run into the damage at the same frame as the first.
    EXPECT_EQ(readAll(*source).size(), read.size());
}

// A sound as it was opened and the one that replaces it during play. The new one is also shorter,
// so two of the three seek targets lie beyond its end.
struct RewrittenCase {
    const char* what;
    SoundSpec was;  // 20 s of it
    SoundSpec now;  // what the file holds once rewritten: 2 s of it
};

// Lets GoogleTest print a failing case by its name instead of as raw bytes.
std::ostream& operator<<(std::ostream& out, const RewrittenCase& c) { return out << c.what; }

class SndfileRewritten : public testing::TestWithParam<RewrittenCase> {};

// A playing file overwritten in place with another sound: the old decoder cannot seek in it,
// and the fresh one the source takes instead decodes the new contents. Where they are no longer
// what the source was opened as, the stream ends where it was, for good. Reading 8 channels into
// a buffer for 1 wrote 28,672 floats past it on every read.
TEST_P(SndfileRewritten, InAnotherFormatTheStreamEndsWhereItWas)
{
    const RewrittenCase& c = GetParam();
    TempDir dir;
    const auto file = dir / "song.wav";
    testsupport::writeSound(file, c.was,
                            testsupport::sine(20 * c.was.sampleRate, c.was.channels, c.was.sampleRate, 440));
    engine::SourceContext context;
    auto source = engine::openSource(file, context);
    // Sized for the channels at opening, as a caller would do it; the source must not deliver more
    // channels than that later.
    std::vector<float> block(4096 * static_cast<std::size_t>(c.was.channels));  // as opened
    // Moves the position to frame 4096, the place where the stream has to end once the file has
    // changed.
    ASSERT_EQ(source->read(block.data(), 4096), 4096u);

    testsupport::writeSound(file, c.now,
                            testsupport::sine(2 * c.now.sampleRate, c.now.channels, c.now.sampleRate, 660));
    // Several seeks, forward and back, show that the ended state lasts. Each reports the end
    // position instead of its target.
    for (const std::int64_t seconds : {5, 15, 10}) {
        EXPECT_EQ(source->seek(seconds * c.was.sampleRate), 4096);
        EXPECT_EQ(source->read(block.data(), 4096), 0u);
    }
    // Format stays as opened, while the length shrinks to the frames already played: 4096 at 44.1
    // kHz are 92.88 ms, reported as 92.
    EXPECT_EQ(source->format(), (engine::AudioFormat{c.was.sampleRate, c.was.channels}));
    EXPECT_EQ(source->lengthFrames(), 4096);
    EXPECT_EQ(source->lengthMs(), 4096 * 1000 / c.was.sampleRate);
    // Unlike after a decoding failure, going back to the start does not revive the stream, for the
    // old contents are gone.
    EXPECT_EQ(source->seek(0), 4096) << "the stream stays ended";
}

constexpr SoundSpec kMonoFlac{SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 44100, 1};
constexpr SoundSpec kMonoOgg{SF_FORMAT_OGG | SF_FORMAT_VORBIS, 44100, 1};

// The cases start from the same mono FLAC. The last three keep its rate and channel count, so
// comparing AudioFormat alone would not notice them; a change of container or sample encoding must
// end the stream too.
INSTANTIATE_TEST_SUITE_P(
    Formats, SndfileRewritten,
    testing::Values(RewrittenCase{"more_channels", kMonoFlac, {SF_FORMAT_OGG | SF_FORMAT_VORBIS, 44100, 8}},
                    RewrittenCase{"another_rate", kMonoFlac, {SF_FORMAT_WAV | SF_FORMAT_FLOAT, 22050, 1}},
                    RewrittenCase{"lossy_samples", kMonoFlac, kMonoOgg},
                    RewrittenCase{"raw_samples", kMonoFlac, {SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 1}},
                    RewrittenCase{"float_samples", kMonoFlac, {SF_FORMAT_WAV | SF_FORMAT_FLOAT, 44100, 1}}),
    [](const testing::TestParamInfo<RewrittenCase>& info) { return std::string(info.param.what); });

// The counterpart to the cases above: with format and length unchanged, the source may take up the
// new contents and go on at the requested frame.
TEST(SndfileSource, RewrittenInTheSameFormatItPlaysOnFromTheNewContents)
{
    TempDir dir;
    const auto file = dir / "song.flac";
    const SoundSpec spec{SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 44100, 1};
    testsupport::writeSound(file, spec, testsupport::sine(20 * 44100, 1, 44100, 440));
    engine::SourceContext context;
    auto source = engine::openSource(file, context);
    std::vector<float> block(4096);
    ASSERT_EQ(source->read(block.data(), 4096), 4096u);

    testsupport::writeSound(file, spec, testsupport::testSignal(20 * 44100, 1));
    // The expected samples are decoded from the rewritten file, as storing the signal in 16 bits
    // rounds it.
    const std::vector<float> now = testsupport::readSound(file);
    ASSERT_EQ(source->seek(5 * 44100), 5 * 44100);
    ASSERT_EQ(source->read(block.data(), 4096), 4096u);
    // The two signals differ, so this match shows that the frames come from the new contents and
    // from the right place. The file is mono, so the frame number serves as the sample index.
    EXPECT_TRUE(std::equal(block.begin(), block.end(), now.begin() + 5 * 44100));
}

}  // namespace
