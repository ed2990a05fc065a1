// openSource: kinds told by content, and every file that cannot be played gets the right error
// number and a description naming what is wrong.

#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <fstream>
#include <functional>
#include <iterator>
#include <random>

#include "automation/runtime_error.h"
#include "engine/source.h"
#include "sources/file_errors.h"
#include "sound_files.h"

namespace {

using testsupport::TempDir;

// One unplayable path: how to make it, and the error number and part of the description that
// opening it must give.
struct BadFileCase {
    const char* name;
    std::function<void(const std::filesystem::path&)> make;  // writes the file (or not)
    int number;
    const char* descriptionHas;
};

// Each case gets a new folder and is opened as sound.wav there, which is why the expected
// descriptions use that name.
class BadFile : public testing::TestWithParam<BadFileCase> {};

TEST_P(BadFile, RaisesTheRightError)
{
    const BadFileCase& c = GetParam();
    TempDir dir;
    const auto file = dir / "sound.wav";
    // The maker gets a path where nothing exists yet. An ASSERT failing inside a maker leaves only
    // the maker, so the open below is still tried.
    c.make(file);
    engine::SourceContext context;
    try {
        engine::openSource(file, context);
        FAIL() << "opened";
    } catch (const automation::RuntimeError& e) {
        EXPECT_EQ(e.number(), c.number);
        EXPECT_NE(e.description().find(c.descriptionHas), std::string::npos) << e.description();
    }
}

// Returns the whole file, samples included; the caller cuts it to the length it wants. The stream
// buffer iterator takes raw bytes, where formatted reading would skip those that look like white
// space.
std::vector<std::uint8_t> validWavHeaderBytes(const std::filesystem::path& scratch)
{
    testsupport::writeSound(scratch, {SF_FORMAT_WAV | SF_FORMAT_PCM_16, 8000, 1}, testsupport::testSignal(100, 1));
    std::ifstream in(scratch, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

INSTANTIATE_TEST_SUITE_P(
    Sound, BadFile,
    testing::Values(BadFileCase{"missing", [](const auto&) {}, 53, "File not found: sound.wav"},
                    BadFileCase{"folder", [](const auto& f) { std::filesystem::create_directory(f); }, 75, "folder"},
                    // A pipe with no writer would hold the opening thread for as long as none came.
                    BadFileCase{"fifo", [](const auto& f) { ASSERT_EQ(::mkfifo(f.c_str(), 0600), 0); }, 75,
                                "cannot read sound.wav: it is a pipe (FIFO), not a file"},
                    BadFileCase{"link_to_fifo",
                                [](const auto& f) {
                                    // The pipe gets a name beside the link, so sound.wav itself is
                                    // the link and must be judged by what it points to.
                                    ASSERT_EQ(::mkfifo((f.string() + ".fifo").c_str(), 0600), 0);
                                    std::filesystem::create_symlink(f.string() + ".fifo", f);
                                },
                                75, "it is a pipe (FIFO), not a file"},
                    // A device never ends (/dev/zero) or is always empty (/dev/null): neither is a sound.
                    BadFileCase{"link_to_dev_zero",
                                [](const auto& f) { std::filesystem::create_symlink("/dev/zero", f); }, 75,
                                "cannot read sound.wav: it is a device, not a file"},
                    BadFileCase{"link_to_dev_null",
                                [](const auto& f) { std::filesystem::create_symlink("/dev/null", f); }, 75,
                                "it is a device, not a file"},
                    BadFileCase{"empty", [](const auto& f) { testsupport::writeBytes(f, {}); }, 321,
                                "Invalid file format: sound.wav is empty"},
                    BadFileCase{"text_named_wav",
                                [](const auto& f) { testsupport::writeText(f, "These are my notes, not a sound.\n"); },
                                321, "Invalid file format: sound.wav is not a sound file"},
                    BadFileCase{"random_bytes",
                                [](const auto& f) {
                                    // A fixed seed gives the same 4096 bytes on every run, so the
                                    // outcome cannot change by chance.
                                    std::mt19937 random(7);
                                    std::vector<std::uint8_t> bytes(4096);
                                    for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
                                    testsupport::writeBytes(f, bytes);
                                },
                                321, "Invalid file format: sound.wav"},
                    BadFileCase{"truncated_header",
                                [](const auto& f) {
                                    // The whole sound goes to a scratch name; only the cut copy is
                                    // written under the name that is opened.
                                    auto bytes = validWavHeaderBytes(f.string() + ".whole");
                                    bytes.resize(20);  // "RIFF", size, "WAVE", "fmt " and half its length
                                    testsupport::writeBytes(f, bytes);
                                },
                                321, "Invalid file format: sound.wav"}),
    [](const testing::TestParamInfo<BadFileCase>& info) { return std::string(info.param.name); });

TEST(OpenSource, UnreadableFileIsAnAccessError)
{
    if (::geteuid() == 0) GTEST_SKIP() << "root reads every file";
    TempDir dir;
    const auto file = dir / "locked.wav";
    testsupport::writeSound(file, {SF_FORMAT_WAV | SF_FORMAT_PCM_16, 8000, 1}, testsupport::testSignal(10, 1));
    // Taken away only after the sound is written. The file still exists and is a valid sound, so
    // the refusal can come only from its permissions, and must not be reported as a missing file
    // (53).
    std::filesystem::permissions(file, std::filesystem::perms::none);
    engine::SourceContext context;
    try {
        engine::openSource(file, context);
        FAIL() << "opened";
    } catch (const automation::RuntimeError& e) {
        EXPECT_EQ(e.number(), 75);
        EXPECT_NE(e.description().find("permission"), std::string::npos) << e.description();
    }
}

// As root the test above cannot take read permission away, so the wording of each failed
// open is pinned here as well.
TEST(OpenSource, EachFailureToOpenHasItsNumberAndWords)
{
    // An errno value with the number and the full description it must become.
    struct Case {
        int error;
        int number;
        const char* description;
    };
    // ENOTDIR arises when a part of the path that should be a folder is not one, so the file
    // cannot exist and counts as not found. EIO ends in the system's general text for that error,
    // where EACCES and EISDIR have a wording of their own.
    for (const Case& c :
         {Case{ENOENT, 53, "File not found: song.wav"}, Case{ENOTDIR, 53, "File not found: song.wav"},
          Case{EACCES, 75, "Path/File access error: cannot read song.wav: you do not have permission to read it"},
          Case{EISDIR, 75, "Path/File access error: cannot read song.wav: it is a folder, not a file"},
          Case{EIO, 75, "Path/File access error: cannot read song.wav: Input/output error"}}) {
        // No file is touched: the errno value is passed in directly. The description keeps only
        // the last part of the path, song.wav.
        const auto e = engine::accessError("/music/song.wav", c.error);
        EXPECT_EQ(e.number, c.number) << c.error;
        // Compared whole, unlike the cases above, which look for a part of the description.
        EXPECT_EQ(e.description, c.description);
    }
}

TEST(OpenSource, KindIsToldByContentNotName)
{
    TempDir dir;
    const auto file = dir / "really_an_au.mid";
    // AU content under a MIDI extension: if the name decided, the open would fail. 800 frames at
    // 8000 a second make the 100 ms expected below.
    testsupport::writeSound(file, {SF_FORMAT_AU | SF_FORMAT_PCM_16, 8000, 1}, testsupport::testSignal(800, 1));
    engine::SourceContext context;
    auto source = engine::openSource(file, context);
    EXPECT_EQ(source->lengthMs(), 100);
}

TEST(OpenSource, FailedOpensLeakNoDescriptors)
{
    TempDir dir;
    const auto file = dir / "notes.wav";
    // The file can be opened and read, so each failure comes from its content, at a point where a
    // descriptor may already be held.
    testsupport::writeText(file, "not a sound");
    engine::SourceContext context;
    // Counted after the context is made, so whatever it holds open is in both counts. Listing the
    // folder takes a descriptor too, but it does so both times and cancels out.
    const auto before = std::distance(std::filesystem::directory_iterator("/proc/self/fd"), {});
    // Fifty failures make a leak plain: one descriptor lost each time would raise the count by 50.
    for (int i = 0; i < 50; ++i) EXPECT_THROW(engine::openSource(file, context), automation::RuntimeError);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator("/proc/self/fd"), {}), before);
}

}  // namespace
