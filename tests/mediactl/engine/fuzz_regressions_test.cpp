// Inputs that crashed the engine, found by fuzzing opening and playing files
// (bench/fuzz/open_file_fuzz) and by hostile headers written after what it found. Each must now
// be refused with an error a user can read, and leave the player usable.

#include <gtest/gtest.h>

#include <sndfile.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "automation/runtime_error.h"
#include "engine/player.h"
#include "error_of.h"
#include "sound_files.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

void putLe(Bytes& out, std::uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// A 16-bit PCM WAV whose header states rate and channels, with frames frames of silence.
Bytes pcmWav(std::uint32_t rate, std::uint16_t channels, std::uint32_t frames)
{
    const std::uint32_t blockAlign = 2u * channels;
    const std::uint32_t dataBytes = frames * blockAlign;
    Bytes out{'R', 'I', 'F', 'F'};
    putLe(out, 36 + dataBytes, 4);
    out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    putLe(out, 16, 4);
    putLe(out, 1, 2);  // PCM
    putLe(out, channels, 2);
    putLe(out, rate, 4);
    putLe(out, rate * blockAlign, 4);
    putLe(out, blockAlign, 2);
    putLe(out, 16, 2);
    out.insert(out.end(), {'d', 'a', 't', 'a'});
    putLe(out, dataBytes, 4);
    out.resize(out.size() + dataBytes, 0);
    return out;
}

// Found by open_file_fuzz: a GSM 6.10 WAV stating 1 414 090 066 Hz ("RMIT" read as a rate).
// SDL's resampler sized its buffer with a negative count for it.
const Bytes kGsmAtAGigahertz = {
    0x52, 0x49, 0x46, 0x46, 0x76, 0x00, 0x00, 0x00, 0x57, 0x41, 0x56, 0x45, 0x66, 0x6d, 0x74, 0x20, 0x14, 0x00,
    0x00, 0x00, 0x31, 0x00, 0x01, 0x00, 0x52, 0x4d, 0x49, 0x54, 0x59, 0x06, 0x00, 0x00, 0x41, 0x00, 0x00, 0x00,
    0x02, 0x00, 0x40, 0x01, 0x66, 0x61, 0x63, 0x74, 0x04, 0x00, 0x00, 0x00, 0x2c, 0x01, 0x00, 0x00, 0x64, 0x61,
    0x74, 0x61, 0x41, 0x00, 0x00, 0x00, 0x0f, 0xe6, 0x8e, 0xcd, 0x82, 0x82, 0x1a, 0xdb, 0xb6, 0x69, 0xdb, 0x16,
    0x83, 0x8b, 0xdc, 0xb7, 0x6d, 0xdb, 0x06, 0x05, 0xec, 0xdb, 0xb6, 0x6d, 0xdb, 0x86, 0x07, 0xec, 0xdb, 0xb6,
    0x6d, 0x23, 0x80, 0x24, 0x01, 0x00, 0x20, 0xe2, 0xa5, 0xc7, 0x6d, 0xfc, 0x36, 0x92, 0x00,
};

struct RefusedCase {
    const char* what;
    Bytes file;
};

std::ostream& operator<<(std::ostream& out, const RefusedCase& c) { return out << c.what; }

// Sounds libsndfile reads but no device plays: the player refuses them at open, from the file
// alone, whether a device was ever opened or not.
const RefusedCase kRefused[] = {
    {"GSM at a gigahertz", kGsmAtAGigahertz},
    // SDL takes channels as a byte: 1024 wrapped to 0, which SDL divides by; 256 likewise;
    // 257 wrapped to 1 and was read as mono.
    {"1024 channels", pcmWav(8000, 1024, 4)},
    {"256 channels", pcmWav(8000, 256, 4)},
    {"257 channels", pcmWav(8000, 257, 4)},
    // Within SDL's byte, beyond the channel layouts it converts: it used to show its length at
    // the click and fail only at play.
    {"200 channels", pcmWav(8000, 200, 4)},
    // Just past where SDL's resampler sizes overflow, and the largest rate a WAV can state.
    {"4.2 MHz", pcmWav(4'194'304, 1, 64)},
    {"4.29 GHz", pcmWav(0xFFFFFFFF, 1, 64)},
    // Found by the fuzzer's slowest inputs: SDL stages 512 frames before it converts, which at
    // 1 Hz became 54 million frames (430 MB) at once.
    {"1 Hz", pcmWav(1, 1, 2000)},
    {"999 Hz", pcmWav(999, 1, 2000)},
};

class RefusedSound : public testing::TestWithParam<RefusedCase> {
protected:
    RefusedSound()
    {
        testsupport::writeBytes(file_, GetParam().file);
        testsupport::writeSound(good_, {SF_FORMAT_WAV | SF_FORMAT_PCM_16, 22050, 1},
                                testsupport::testSignal(22050, 1));  // 1 s
    }

    engine::ManualOutput& device() { return static_cast<engine::ManualOutput&>(player_.output()); }
    // Plays 100 ms; returns the position then.
    std::int32_t play100Ms()
    {
        player_.play();
        std::vector<float> out(4410 * 2);
        device().pull(out.data(), 4410);
        return player_.positionMs();
    }

    testsupport::TempDir dir_;
    const std::filesystem::path file_ = dir_ / "hostile.wav";
    const std::filesystem::path good_ = dir_ / "good.wav";
    engine::Player player_{std::make_unique<engine::ManualOutput>()};
};

TEST_P(RefusedSound, AtOpenBeforeAnyDevice)
{
    player_.open(good_);
    EXPECT_EQ(errorOf([&] { player_.open(file_); }), automation::err::InvalidFileFormat);
    EXPECT_FALSE(device().isOpen());
    // The file before stays open, stopped where it was.
    EXPECT_EQ(player_.state(), engine::PlayState::Stopped);
    EXPECT_EQ(player_.lengthMs(), 1000);
    EXPECT_EQ(play100Ms(), 100);
}

TEST_P(RefusedSound, WhenOpenedWhileAnotherPlays)
{
    player_.open(good_);
    ASSERT_EQ(play100Ms(), 100);
    EXPECT_EQ(errorOf([&] { player_.open(file_); }), automation::err::InvalidFileFormat);
    // The file before plays on.
    EXPECT_EQ(player_.state(), engine::PlayState::Playing);
    std::vector<float> out(4410 * 2);
    device().pull(out.data(), 4410);
    EXPECT_EQ(player_.positionMs(), 200);
}

INSTANTIATE_TEST_SUITE_P(Hostile, RefusedSound, testing::ValuesIn(kRefused),
                         [](const testing::TestParamInfo<RefusedCase>& info) { return std::to_string(info.index); });

// A 16-bit PCM Sun AU whose header states rate and channels, with frames frames of silence.
Bytes pcmAu(std::uint32_t rate, std::uint32_t channels, std::uint32_t frames)
{
    const auto putBe = [](Bytes& out, std::uint32_t value) {
        for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
    };
    const std::uint32_t dataBytes = frames * channels * 2;
    Bytes out{'.', 's', 'n', 'd'};
    putBe(out, 24);  // where the data starts
    putBe(out, dataBytes);
    putBe(out, 3);  // 16-bit linear PCM
    putBe(out, rate);
    putBe(out, channels);
    out.resize(out.size() + dataBytes, 0);
    return out;
}

// What the probe printed and its exit status, run as a user would run it; a run that does not
// end within ten seconds is stopped (exit status 124).
struct ProbeRun {
    std::string output;
    int status = -1;
};

ProbeRun runProbe(const std::string& arguments)
{
    ProbeRun run;
    FILE* pipe = ::popen(("timeout 10 " MEDIACTL_PROBE " " + arguments + " 2>&1").c_str(), "r");
    if (!pipe) return run;
    char buffer[4096];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) run.output.append(buffer, got);
    const int status = ::pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// The probe applies the player's limits: these used to abort on a 4 G-frame ring, take 16.8 GB
// and half a minute, hang with a ring smaller than the least the decode thread writes, and take
// 634 MB for an 8 KB file.
TEST(ProbeRefuses, AbsurdRatesAndChannelCountsAtOnce)
{
    testsupport::TempDir dir;
    const struct {
        const char* name;
        Bytes file;
    } cases[] = {
        {"wav-2147483647Hz.wav", pcmWav(2'147'483'647, 1, 64)},
        {"au-2147483647Hz.au", pcmAu(2'147'483'647, 1, 64)},
        {"wav-200Hz.wav", pcmWav(200, 1, 2000)},
        {"wav-1024ch.wav", pcmWav(8000, 1024, 4)},
    };
    for (const auto& c : cases) {
        const auto file = dir / c.name;
        testsupport::writeBytes(file, c.file);
        for (const std::string command : {"open", "render", "play"}) {
            SCOPED_TRACE(std::string(c.name) + " " + command);
            const ProbeRun run = runProbe(command + " '" + file.string() + "'" + (command == "render" ? " -n" : ""));
            EXPECT_EQ(run.status, 1) << run.output;
            EXPECT_NE(run.output.find("\"error_number\":321"), std::string::npos) << run.output;
        }
    }
}

// Found by special_file_fuzz: a damaged 300-frame FLAC that grows after it is opened. Its first
// read ends at once without an error, so the length became 0; reads after a seek went on to
// frame 300, and a later seek that failed reported that position, beyond the length.
const Bytes kDamagedFlac = {
    0x66, 0x4c, 0x61, 0x43, 0x00, 0x00, 0x00, 0x22, 0x10, 0x00, 0x10, 0x00, 0x00, 0x00, 0x39, 0x00, 0x00, 0x39, 0x0a,
    0xc4, 0x42, 0xf0, 0x00, 0x00, 0x01, 0x2c, 0x1e, 0x04, 0x56, 0x1a, 0xdf, 0xf2, 0xda, 0xd7, 0x24, 0x25, 0x43, 0x84,
    0x00, 0x00, 0x28, 0x20, 0x00, 0x00, 0x00, 0x72, 0x65, 0x66, 0x65, 0x72, 0x65, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x6e, 0x63, 0x65, 0x20, 0x6c, 0x69, 0x62, 0x46, 0x4c, 0x41, 0x43, 0x20, 0x31, 0x2e, 0x34, 0x2e, 0x32,
    0x20, 0x32, 0x30, 0x32, 0x32, 0x31, 0x30, 0x32, 0x32, 0x00, 0x00, 0x00, 0x00, 0xff, 0xf8, 0x79, 0x88, 0x00, 0x01,
    0x2b, 0x94, 0x14, 0x8e, 0xb9, 0x8e, 0xc0, 0x00, 0x3f, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
    0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
    0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xf0, 0x0f, 0xa2, 0x38, 0xc8, 0xb2,
};

// Found by special_file_fuzz too: two damaged FLAC headers, the stream growing after it is
// opened. Its length became 0 at the first read, and a seek to 0 reported frame 300.
const Bytes kTwiceDamagedFlac = {
    0x66, 0x4c, 0x61, 0x43, 0x00, 0x00, 0x00, 0x22, 0x10, 0x00, 0x10, 0x00, 0x00, 0x00, 0x34, 0x00, 0x00, 0x39, 0x0a,
    0xc4, 0x42, 0xf0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x39, 0x00, 0x00, 0x39, 0x0a, 0xc4, 0x42, 0xf0, 0x00, 0x32, 0x31,
    0x30, 0x32, 0x32, 0x00, 0x00, 0x00, 0x00, 0xff, 0xf8, 0x79, 0x88, 0x00, 0x01, 0x2b, 0x94, 0x14, 0x8e, 0xb9, 0x8e,
    0xc0, 0x00, 0x3f, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
    0xff, 0xff, 0xff, 0x66, 0x4c, 0x61, 0x43, 0x00, 0x00, 0x00, 0x22, 0x10, 0x00, 0x10, 0x00, 0x00, 0x00, 0x34, 0x00,
    0x00, 0x39, 0x0a, 0xc4, 0x42, 0xf0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x39, 0x00, 0x00, 0x39, 0x0a, 0xc4, 0x42, 0xf0,
    0x00, 0x32, 0x31, 0x30, 0x32, 0x32, 0x00, 0x00, 0x00, 0x00, 0xff, 0xf8, 0x79, 0x88, 0x00, 0x01, 0x2b, 0x94, 0x14,
    0x8e, 0xb9, 0x8e, 0xc0, 0x00, 0x3f, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
    0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
    0xff, 0xff, 0xff, 0xff, 0xf0, 0x0f, 0xa2, 0x38, 0xc8, 0xb2, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
    0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xf0, 0x0f, 0xa2, 0x38, 0xc8, 0xb2,
};

// Opened, then grown as the fuzzer grows a file (by the share of its size its last byte gives
// in 255ths, of bytes i * 37), then read and sought as the decode thread would.
TEST(FuzzRegressions, ASourceNeverReadsOrSeeksPastItsLengthWhileTheFileGrows)
{
    for (const Bytes& flac : {kDamagedFlac, kTwiceDamagedFlac}) {
        testsupport::TempDir dir;
        const auto file = dir / "growing.flac";
        testsupport::writeBytes(file, flac);
        engine::SourceContext context;
        const auto source = engine::openSource(file, context);
        Bytes more(flac.size() * flac.back() / 255);
        for (std::size_t i = 0; i < more.size(); ++i) more[i] = static_cast<std::uint8_t>(i * 37);
        {
            std::FILE* out = std::fopen(file.c_str(), "ab");
            ASSERT_NE(out, nullptr);
            std::fwrite(more.data(), 1, more.size(), out);
            std::fclose(out);
        }
        std::vector<float> block(512 * static_cast<std::size_t>(source->format().channels));
        for (const std::int64_t to : {std::int64_t{-1}, source->lengthFrames() / 2, source->lengthFrames() + 10}) {
            std::int64_t read = 0;
            for (int i = 0; i < 4; ++i) {
                const std::size_t got = source->read(block.data(), 512);
                if (got == 0) break;
                read += static_cast<std::int64_t>(got);
            }
            EXPECT_LE(read, std::max<std::int64_t>(source->lengthFrames(), 0));
            const std::int64_t reached = source->seek(to);
            EXPECT_GE(reached, 0);
            EXPECT_LE(reached, source->lengthFrames())
                << "seek to " << to << " in a file of " << flac.size() << " bytes";
        }
    }
}

}  // namespace
