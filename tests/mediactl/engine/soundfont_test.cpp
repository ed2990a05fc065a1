// Finding the SoundFont: the order of the places searched, files that are not there or not
// SoundFonts, and the error when none loads.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "audio_checks.h"
#include "automation/runtime_error.h"
#include "engine/source.h"
#include "midi/soundfont_finder.h"
#include "midi/synth.h"
#include "midi_builder.h"
#include "sound_files.h"
#include "sources/source_context_impl.h"
#include "test_environment.h"

namespace {

using engine::midi::soundFontCandidates;
using engine::midi::SoundFontSearch;
using testsupport::TempDir;
namespace fs = std::filesystem;

// Makes the parent directories first, so a test can name a nested path in an empty TempDir. The
// default text is enough for the candidate tests, which compare paths and load nothing. The path
// comes back so that expected lists are built from the same value.
fs::path touch(const fs::path& file, const std::string& text = "not really a SoundFont")
{
    fs::create_directories(file.parent_path());
    testsupport::writeText(file, text);
    return file;
}

// Takes the link first and the target second, the reverse of create_symlink, which throws if the
// link's name is already taken. Returns the link's own path, not the target's, so a test can tell
// which name was chosen even when several links lead to one font.
fs::path linkTo(const fs::path& link, const fs::path& target)
{
    fs::create_directories(link.parent_path());
    fs::create_symlink(target, link);
    return link;
}

// A search that sees nothing of this machine unless a test adds it.
SoundFontSearch isolated(const TempDir& dir)
{
    SoundFontSearch s;
    s.useFluidDefault = false;
    s.xdgDataHome = (dir / "home-data").string();
    // This directory is named but never created, so it yields no candidates. Leaving the list
    // unset would not do: by the XDG convention that stands for the system's own data directories.
    s.xdgDataDirs = (dir / "none").string();
    return s;
}

// The variable comes first, then FluidSynth's default, then the data home, then the data
// directories in their listed order. Within one directory the default names go ahead of the
// others: soundfonts/default.sf2 comes before sounds/sf2/zeta.sf2. Alpha.SF2 shows that an
// upper-case extension counts too.
TEST(SoundFontCandidates, FollowTheSearchOrder)
{
    TempDir dir;
    const fs::path home = dir / "home-data", a = dir / "a", b = dir / "b";
    const auto variable = touch(dir / "mine.sf2");
    const auto fluidDefault = touch(dir / "fluid-default.sf3");
    const auto homeZeta = touch(home / "sounds/sf2/zeta.sf2");
    const auto homeDefault = touch(home / "soundfonts/default.sf2");
    const auto aGm3 = touch(a / "sounds/sf3/default-GM.sf3");
    // The link is expected as a candidate of its own, right after the file it points to: entries
    // are not merged by target.
    const auto aGm2 = linkTo(a / "sounds/sf2/default-GM.sf2", aGm3);  // a link, as Debian makes it
    const auto aAlpha = touch(a / "soundfonts/Alpha.SF2");
    const auto aBeta = touch(a / "sounds/sf3/beta.sf3");
    // Neither this file nor the directory below is in the expected list: one has the wrong
    // extension, the other has the right one but is not a file.
    touch(a / "sounds/sf2/readme.txt");
    fs::create_directories(a / "sounds/sf2/folder.sf2");
    const auto bGm2 = touch(b / "sounds/sf2/default-GM.sf2");

    SoundFontSearch s;
    s.useFluidDefault = false;  // the finder never asks FluidSynth itself
    s.variable = variable.string();
    s.fluidDefault = fluidDefault.string();
    s.xdgDataHome = home.string();
    // The double colon leaves an empty element between the two directories. It must add nothing,
    // so bGm2 follows straight after aBeta.
    s.xdgDataDirs = a.string() + "::" + b.string();
    EXPECT_EQ(soundFontCandidates(s),
              (std::vector<fs::path>{variable, fluidDefault, homeDefault, homeZeta, aGm3, aGm2, aAlpha, aBeta, bGm2}));
}

TEST(SoundFontCandidates, LeaveOutFilesThatAreNotThere)
{
    TempDir dir;
    SoundFontSearch s = isolated(dir);
    s.variable = (dir / "missing.sf2").string();
    s.fluidDefault = (dir / "also-missing.sf2").string();
    EXPECT_TRUE(soundFontCandidates(s).empty());

    // The same search object is used again, so this also checks that each call looks at the disk
    // anew.
    const auto only = touch(dir / "home-data/sounds/sf2/default-GM.sf2");
    EXPECT_EQ(soundFontCandidates(s), std::vector<fs::path>{only});
}

TEST(SoundFontCandidates, DataHomeDefaultsToDotLocalShareUnderHome)
{
    TempDir dir;
    SoundFontSearch s = isolated(dir);
    // isolated() sets the data home, and a set one would hide the fallback to .local/share under
    // home.
    s.xdgDataHome.reset();
    s.home = (dir / "ann").string();
    const auto font = touch(dir / "ann/.local/share/soundfonts/default.sf2");
    EXPECT_EQ(soundFontCandidates(s), std::vector<fs::path>{font});
}

// Sets a variable, or unsets it when given no value, for the life of the object, then puts the
// former state back. The name is kept as a bare pointer, so it must outlive the object, as a
// string literal does.
class Environment {
public:
    Environment(const char* name, const std::optional<std::string>& value) : name_(name)
    {
        // Copied into a string at once, because the setenv or unsetenv below may invalidate the
        // pointer that getenv returned.
        if (const char* old = getenv(name)) old_ = old;
        if (value)
            setenv(name, value->c_str(), 1);
        else
            unsetenv(name);
    }
    ~Environment()
    {
        // An empty optional means the variable was not set at all, which is restored as such and
        // not as an empty string.
        if (old_)
            setenv(name_, old_->c_str(), 1);
        else
            unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

TEST(SoundFontSearch, ReadsTheEnvironment)
{
    const Environment variable("MELLORIN_SOUNDFONT", "/x/mine.sf2");
    const Environment home("XDG_DATA_HOME", "/x/data");
    const Environment dirs("XDG_DATA_DIRS", std::nullopt);
    const auto s = SoundFontSearch::fromEnvironment();
    EXPECT_EQ(s.variable, "/x/mine.sf2");
    EXPECT_EQ(s.xdgDataHome, "/x/data");
    // An unset variable must stay an empty optional, distinct from one set to an empty string.
    EXPECT_FALSE(s.xdgDataDirs);
    EXPECT_TRUE(s.useFluidDefault);
}

void expectNoSoundFontError(const SoundFontSearch& search, const char* reason)
{
    const auto synth = engine::midi::MidiSynth::load(44100, search);
    // The message dereferences the result only when the assertion fails, which is just when there
    // is a synthesizer to name.
    ASSERT_FALSE(synth) << "loaded " << (*synth)->soundFont();
    EXPECT_EQ(synth.error().number, 53);
    // The reason differs by caller; the two package names and the variable must be in the message
    // either way, as they tell the user how to get a SoundFont.
    for (const char* part : {reason, "timgm6mb-soundfont", "fluid-soundfont-gm", "MELLORIN_SOUNDFONT"})
        EXPECT_NE(synth.error().description.find(part), std::string::npos) << synth.error().description;
}

TEST(MidiSynth, NoSoundFontFoundIsFileNotFoundNamingThePackages)
{
    TempDir dir;
    expectNoSoundFontError(isolated(dir), "no SoundFont for playing MIDI files was found");
}

TEST(MidiSynth, NoSoundFontLoadableIsFileNotFoundNamingThePackages)
{
    TempDir dir;
    // Both files are found and then refused. default-GM.sf2 is tried first, so broken.sf3 is the
    // last name before the words the test looks for.
    touch(dir / "home-data/sounds/sf2/default-GM.sf2", "RIFF but not a SoundFont");
    touch(dir / "home-data/soundfonts/broken.sf3");
    expectNoSoundFontError(isolated(dir), "broken.sf3 are damaged");
}

TEST(MidiSynth, LoadsTheFirstCandidateThatFluidSynthAccepts)
{
    TempDir dir;
    touch(dir / "home-data/sounds/sf2/default-GM.sf2");  // first, but not a SoundFont
    const auto real = linkTo(dir / "home-data/soundfonts/default.sf2", testsupport::soundFontInUse());
    const auto synth = engine::midi::MidiSynth::load(44100, isolated(dir));
    ASSERT_TRUE(synth) << synth.error().description;
    // Compared with the link's path: the synthesizer reports the candidate as it was found, not
    // the file the link resolves to.
    EXPECT_EQ((*synth)->soundFont(), real);
    // The refused first candidate must leave nothing behind in the synthesizer, so exactly one
    // font is loaded.
    EXPECT_EQ(fluid_synth_sfcount((*synth)->get()), 1);
}

TEST(MidiSynth, TheEnvironmentVariableComesFirstForOpenedFiles)
{
    TempDir dir;
    const auto mine = linkTo(dir / "mine.sf2", testsupport::soundFontInUse());
    // Must be set before the file is opened, since the context is given no search of its own and
    // goes by the environment.
    const Environment variable("MELLORIN_SOUNDFONT", mine.string());
    engine::SourceContext context;
    const auto file = dir / "tune.mid";
    testsupport::writeBytes(
        file, testsupport::midiFile(0, 96, {testsupport::MidiTrack().noteOn(0, 0, 60, 90).endOfTrack(96)}));
    auto source = engine::openSource(file, context);
    EXPECT_EQ((*engine::implOf(context).midiSynth())->soundFont(), mine);
}

// Loaded in the background from the moment a control is made, so that the first MIDI click
// does not wait for it: the loading thread hands the synthesizer to whichever thread opens
// the first MIDI file, and that file's source renders through it from the thread reading it.
TEST(SoundFontPreload, LoadsOffTheCallingThreadAndHandsTheSynthToTheFirstMidiFile)
{
    TempDir dir;
    const auto mine = linkTo(dir / "mine.sf2", testsupport::soundFontInUse());
    const Environment variable("MELLORIN_SOUNDFONT", mine.string());
    engine::SourceContext context;
    context.preloadMidi();
    EXPECT_TRUE(engine::implOf(context).loading.valid());
    EXPECT_EQ(engine::implOf(context).synth, nullptr) << "loaded on the calling thread";
    context.preloadMidi();  // once is enough: a second call starts nothing

    const auto file = dir / "tune.mid";
    testsupport::writeBytes(
        file, testsupport::midiFile(
                  0, 96, {testsupport::MidiTrack().programChange(0, 0, 0).noteOn(0, 0, 60, 110).endOfTrack(96)}));
    auto source = engine::openSource(file, context);
    // Opening the file took over the result of the background load, so no load is pending any
    // more.
    EXPECT_FALSE(engine::implOf(context).loading.valid());
    EXPECT_EQ((*engine::implOf(context).midiSynth())->soundFont(), mine);
    // read() counts frames, while the buffer counts floats: 4410 frames of two channels take 8820.
    std::vector<float> out(2 * 4410);
    ASSERT_EQ(source->read(out.data(), 4410), 4410u);
    EXPECT_TRUE(std::any_of(out.begin(), out.end(), [](float v) { return std::abs(v) > testsupport::kAudible; }));
}

TEST(SoundFontPreload, TheEnvironmentWhenTheFirstMidiFileOpensDecides)
{
    TempDir dir;
    // Both links lead to the same font, so only the path the synthesizer reports can tell which
    // one was used.
    const auto before = linkTo(dir / "before.sf2", testsupport::soundFontInUse()),
               after = linkTo(dir / "after.sf2", testsupport::soundFontInUse());
    std::optional<Environment> variable(std::in_place, "MELLORIN_SOUNDFONT", before.string());
    engine::SourceContext context;
    context.preloadMidi();
    // Puts back the value from before the test, so that the next Environment saves that one and
    // restores it at the end.
    variable.reset();
    const Environment changed("MELLORIN_SOUNDFONT", after.string());
    const auto file = dir / "tune.mid";
    testsupport::writeBytes(
        file, testsupport::midiFile(0, 96, {testsupport::MidiTrack().noteOn(0, 0, 60, 90).endOfTrack(96)}));
    auto source = engine::openSource(file, context);
    EXPECT_EQ((*engine::implOf(context).midiSynth())->soundFont(), after);
}

TEST(SoundFontPreload, AContextGoneWhileItLoadsWaitsForTheLoad)
{
    // There is nothing to expect here: each context is destroyed right after its load starts, and
    // a round passes by ending without a crash or a hang.
    for (int i = 0; i < 3; ++i) {
        engine::SourceContext context;
        context.preloadMidi();
    }
}

}  // namespace
