// The control as the host program gets it: from the control library in the build tree,
// by class name, through the control site.

#include <QCoreApplication>
#include <QToolButton>
#include <sndfile.h>

#include "automation/runtime_error.h"
#include "control_fixture.h"
#include "forms/control_site.h"
#include "mci/contract.h"

namespace mediactltest {
namespace {

using automation::Variant;
namespace dispid = mci::dispid;

TEST(ControlLibrary, HostCreatesTheControlByClassNameAndDrivesIt)
{
    // Must come before the site is made, because the site's constructor looks the class up by name
    // in the libraries on this path.
    forms::ControlSite::addLibraryPath(MELLORIN_CONTROLS_BUILD_DIR);
    QWidget window;
    forms::ControlSite site(mci::kClassName, &window);
    std::vector<std::int32_t> positions;
    // Connected before the file name is set, so that the event raised by the open is counted as
    // well.
    site.onEvent(mci::event::PositionChange,
                 [&](std::span<const Variant> args) { positions.push_back(automation::toInt32(args[0])); });
    window.show();

    testsupport::TempDir dir;
    // 22050 * 2 frames at 22050 Hz last two seconds, which is the Length of 2000 ms expected
    // below.
    testsupport::writeSound(dir / "a.wav", {SF_FORMAT_WAV | SF_FORMAT_PCM_16, 22050, 1},
                            testsupport::testSignal(22050 * 2, 1));
    site.put(dispid::FileName, drivePath(dir / "a.wav"));
    QCoreApplication::processEvents();
    EXPECT_EQ(site.get(dispid::FileName), Variant(drivePath(dir / "a.wav")));
    EXPECT_EQ(site.get(dispid::Length), Variant(2000));

    // Errors cross the library boundary as the run time's own.
    try {
        site.put(dispid::FileName, drivePath(dir / "missing.wav"));
        FAIL() << "no error";
    } catch (const automation::RuntimeError& e) {
        EXPECT_EQ(e.number(), automation::err::FileNotFound);
    }

    // The buttons are found by object name, since the test has only the site's widget and not the
    // control's own class. The click below must still start play, although the last file name was
    // refused.
    auto* play = site.control().findChild<QToolButton*>("playPause");
    auto* stop = site.control().findChild<QToolButton*>("stop");
    ASSERT_NE(play, nullptr);
    play->click();
    EXPECT_EQ(play->accessibleName(), "Pause");
    stop->click();
    EXPECT_EQ(play->accessibleName(), "Play");
    // The refused file name and the start of play must add no entry of their own to this list.
    EXPECT_EQ(positions, (std::vector<std::int32_t>{0, 0})) << "the open, then the stop";
}

TEST(ControlLibrary, UnknownClassIsError429)
{
    forms::ControlSite::addLibraryPath(MELLORIN_CONTROLS_BUILD_DIR);
    try {
        // The constructor itself throws, so no site exists afterwards and its destructor does not
        // run.
        forms::ControlSite site("Lorrowin.NoSuchThing", nullptr);
        FAIL() << "created";
    } catch (const automation::RuntimeError& e) {
        EXPECT_EQ(e.number(), automation::err::CantCreateObject);
    }
}

}  // namespace
}  // namespace mediactltest
