// Playing from the file list through the main window and the real media control, playing
// through SDL's dummy driver in real time; the control's workers open a file only when the test
// runs them, as a file system that has not answered yet.

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QTest>
#include <QTimer>

#include <sndfile.h>

#include "automation/variant.h"
#include "engine/output.h"
#include "forms/control_site.h"
#include "forms/lists.h"
#include "held_workers.h"
#include "hostfs/drives.h"
#include "mci/contract.h"
#include "mediactl/mci_window.h"
#include "recording_reporter.h"
#include "shell/main_window.h"
#include "sound_files.h"

namespace {

testsupport::HeldWorkers workers;

struct RealControlRegistration : testing::Environment {
    void SetUp() override
    {
        forms::ControlSite::registerClass(mci::kClassName, [](QWidget* parent) -> forms::HostedControl* {
            return new mediactl::MciWindow(engine::makeSdlOutput(), parent, workers.launcher());
        });
    }
};
const testing::Environment* const registration = testing::AddGlobalTestEnvironment(new RealControlRegistration);

constexpr auto kStopped = std::int32_t(mci::Mode::Stopped), kPlaying = std::int32_t(mci::Mode::Playing),
               kPaused = std::int32_t(mci::Mode::Paused);

// Five tones of 20 seconds, listed in this order, none ending while a test runs.
const char* const kTones[] = {"a1.wav", "a2.wav", "a3.wav", "a4.wav", "a5.wav"};

class PlayKeysTest : public ::testing::Test {
protected:
    PlayKeysTest()
    {
        std::filesystem::create_directories(root / "sounds");
        for (const char* name : kTones)
            testsupport::writeSound(root / "sounds" / name, {SF_FORMAT_WAV | SF_FORMAT_PCM_16, 8000, 1},
                                    testsupport::sine(8000 * 20, 1, 8000, 440));
        workers = testsupport::HeldWorkers();
        form = std::make_unique<Form1>();
        form->show();
        QApplication::setActiveWindow(form.get());
        form->findChild<forms::DirListBox*>(QStringLiteral("DirList"))->setPath(sounds);
        for (int i = 0; i < 4; ++i)
            QTest::keyClick(form->findChild<QComboBox*>(QStringLiteral("Combo1")), Qt::Key_Down);
        site().onEvent(mci::event::StatusUpdate, [this](std::span<const automation::Variant> args) {
            if (automation::toInt32(args.front()) == kPlaying) played.push_back(nameOfOpenFile());
        });
    }

    forms::FileListBox& files() { return *form->findChild<forms::FileListBox*>(QStringLiteral("Filelist")); }
    forms::ControlSite& site() { return *form->findChild<forms::ControlSite*>(QStringLiteral("MciMidi")); }
    QTimer& rest() { return *form->findChild<QTimer*>(QStringLiteral("previewRestTimer")); }
    std::int32_t mode() { return automation::toInt32(site().get(mci::dispid::Mode)); }
    std::int32_t position() { return automation::toInt32(site().get(mci::dispid::Position)); }
    std::string nameOfOpenFile()
    {
        const std::string path = automation::toText(site().get(mci::dispid::FileName));
        return path.substr(path.rfind('\\') + 1);
    }

    QPoint centreOf(const char* name)
    {
        const auto found = files().findItems(QString::fromLatin1(name), Qt::MatchExactly);
        return found.size() == 1 ? files().visualItemRect(found[0]).center() : QPoint(-1, -1);
    }
    void click(const char* name) { QTest::mouseClick(files().viewport(), Qt::LeftButton, {}, centreOf(name)); }
    // What the window system delivers: press, release, double-click, release.
    void doubleClick(const char* name)
    {
        click(name);
        QTest::mouseDClick(files().viewport(), Qt::LeftButton, {}, centreOf(name));
        QTest::mouseRelease(files().viewport(), Qt::LeftButton, {}, centreOf(name));
    }
    void key(Qt::Key key, Qt::KeyboardModifiers modifiers = {}) { QTest::keyClick(&files(), key, modifiers); }
    // The file system answers the last open asked for; the answer reaches the window.
    void answer()
    {
        ASSERT_GT(workers.held(), 0u);
        workers.run(workers.held() - 1);
        QCoreApplication::sendPostedEvents();
    }
    // The file opened and stopped at its start, as a click leaves it.
    void open(const char* name)
    {
        click(name);
        answer();
        ASSERT_EQ(nameOfOpenFile(), name);
        played.clear();
    }
    static void fire(QTimer& timer) { ASSERT_TRUE(QMetaObject::invokeMethod(&timer, "timeout", Qt::DirectConnection)); }

    testsupport::TempDir root;
    const std::string sounds = hostfs::hostDrives().toDrivePath(root / "sounds");
    RecordingReporter reporter;
    std::unique_ptr<Form1> form;
    std::vector<std::string> played;  // the file open each time the control began to play
};

}  // namespace

TEST_F(PlayKeysTest, EnterAndADoubleClickPlayTheSelectedFileFromItsStartOnceItIsOpen)
{
    const struct {
        const char* how;
        std::function<void()> ask;
        bool opensAgain;  // the click of a double-click opens the file again first
    } cases[] = {
        {"Return", [this] { key(Qt::Key_Return); }, false},
        {"Enter on the keypad", [this] { key(Qt::Key_Enter, Qt::KeypadModifier); }, false},
        {"a double-click", [this] { doubleClick("a2.wav"); }, true},
    };
    for (const auto& c : cases) {
        open("a2.wav");
        site().put(mci::dispid::Position, automation::Variant(std::int32_t{5000}));
        c.ask();
        if (c.opensAgain) {
            EXPECT_EQ(mode(), kStopped) << c.how << ": nothing plays before the file is open";
            answer();
        }
        EXPECT_EQ(mode(), kPlaying) << c.how;
        EXPECT_LT(position(), 5000) << c.how << ": from the start";
        EXPECT_EQ(played, std::vector<std::string>{"a2.wav"}) << c.how;
        site().put(mci::dispid::Command, automation::Variant(mci::kStop));
    }

    // Asked for while the file has not answered: it plays once it has.
    open("a1.wav");
    click("a3.wav");
    key(Qt::Key_Return);
    EXPECT_EQ(nameOfOpenFile(), "a1.wav");
    EXPECT_EQ(mode(), kStopped);
    answer();
    EXPECT_EQ(nameOfOpenFile(), "a3.wav");
    EXPECT_EQ(mode(), kPlaying);
    EXPECT_EQ(played, std::vector<std::string>{"a3.wav"});

    // While it plays, Enter right after a choice plays the file chosen once it is open, and only
    // then: the rest has no more to do.
    played.clear();
    key(Qt::Key_Down);
    key(Qt::Key_Return);
    EXPECT_FALSE(rest().isActive());
    answer();
    EXPECT_EQ(played, std::vector<std::string>{"a4.wav"});
    EXPECT_TRUE(reporter.reports.empty());
}

TEST_F(PlayKeysTest, SpaceCtrlPAndThePlayKeysPlayAndPauseWhereverFocusIsInTheWindow)
{
    const struct {
        const char* how;
        const char* focus;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
    } cases[] = {
        {"Space", "Filelist", Qt::Key_Space, {}},
        {"Ctrl+P", "DirList", Qt::Key_P, Qt::ControlModifier},
        {"Ctrl+P", "Filelist", Qt::Key_P, Qt::ControlModifier},
        {"the play key", "DrvList", Qt::Key_MediaPlay, {}},
        {"the play/pause key", "CmdExit", Qt::Key_MediaTogglePlayPause, {}},
    };
    open("a4.wav");
    for (const auto& c : cases) {
        auto* focus = form->findChild<QWidget*>(QString::fromLatin1(c.focus));
        focus->setFocus();
        ASSERT_TRUE(focus->hasFocus()) << c.focus;
        // Media keys have no text: QTest's keyClick knows only keys that have.
        const QString text = c.key == Qt::Key_Space ? QStringLiteral(" ") : QString();
        const auto press = [&] { QTest::sendKeyEvent(QTest::Click, focus, c.key, text, c.modifiers); };
        press();
        EXPECT_EQ(mode(), kPlaying) << c.how << " on " << c.focus;
        press();
        EXPECT_EQ(mode(), kPaused) << c.how << " on " << c.focus;
        const std::int32_t pausedAt = position();
        press();
        EXPECT_EQ(mode(), kPlaying) << c.how << " on " << c.focus;
        EXPECT_GE(position(), pausedAt) << c.how << ": on from where it paused";
        press();
        EXPECT_EQ(mode(), kPaused);
    }
    EXPECT_EQ(nameOfOpenFile(), "a4.wav");
    EXPECT_EQ(played, std::vector<std::string>(2 * std::size(cases), "a4.wav"));
    EXPECT_TRUE(reporter.reports.empty());
}

TEST_F(PlayKeysTest, WhileAFilePlaysTheFileChosenNextPlaysFromItsStartOnceTheSelectionHasRested)
{
    EXPECT_EQ(rest().interval(), 150);
    EXPECT_TRUE(rest().isSingleShot());
    const struct {
        const char* how;
        std::function<void()> choose;
        const char* chosen;
    } cases[] = {
        {"Down", [this] { key(Qt::Key_Down); }, "a2.wav"},
        {"a click", [this] { click("a4.wav"); }, "a4.wav"},
        {"typing its name", [this] { QTest::keyClicks(&files(), "a5"); }, "a5.wav"},
        {"Up", [this] { key(Qt::Key_Up); }, "a4.wav"},
    };
    open("a1.wav");
    key(Qt::Key_Return);
    for (const auto& c : cases) {
        played.clear();
        c.choose();
        EXPECT_TRUE(rest().isActive()) << c.how;
        answer();
        EXPECT_EQ(nameOfOpenFile(), c.chosen) << c.how;
        EXPECT_EQ(mode(), kStopped) << c.how << ": not before the selection has rested";
        fire(rest());
        EXPECT_EQ(mode(), kPlaying) << c.how;
        EXPECT_LT(position(), 1000) << c.how;
        EXPECT_EQ(played, std::vector<std::string>{c.chosen}) << c.how;
    }

    // The rest ends before the file has answered: it plays once it has.
    played.clear();
    key(Qt::Key_Up);
    fire(rest());
    EXPECT_TRUE(played.empty());
    answer();
    EXPECT_EQ(played, std::vector<std::string>{"a3.wav"});
    EXPECT_TRUE(reporter.reports.empty());
}

TEST_F(PlayKeysTest, WhileStoppedOrPausedChoosingOnlyOpens)
{
    open("a1.wav");
    key(Qt::Key_Space);
    key(Qt::Key_Space);
    ASSERT_EQ(mode(), kPaused);
    played.clear();
    key(Qt::Key_Down);
    EXPECT_FALSE(rest().isActive());
    answer();
    EXPECT_EQ(nameOfOpenFile(), "a2.wav");
    EXPECT_EQ(mode(), kStopped);
    click("a3.wav");
    EXPECT_FALSE(rest().isActive());
    answer();
    EXPECT_EQ(mode(), kStopped);
    EXPECT_TRUE(played.empty());
}

// A held arrow key: the selection passes files that answer and files that do not; only the
// one it rests on plays, never one it has left, whenever their answers come.
TEST_F(PlayKeysTest, MovingOnPlaysNoFileTheSelectionHasLeft)
{
    open("a1.wav");
    key(Qt::Key_Return);
    played.clear();
    key(Qt::Key_Down);  // a2, which answers at once
    answer();
    key(Qt::Key_Down);  // a3, which has not answered when the selection moves on
    key(Qt::Key_Down);  // a4: the selection rests here
    answer();
    fire(rest());
    EXPECT_EQ(played, std::vector<std::string>{"a4.wav"});
    workers.runAll();  // a3's late answer
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(nameOfOpenFile(), "a4.wav");

    // The selection rests on a5, which has not answered, and moves back before it does.
    played.clear();
    key(Qt::Key_Down);
    fire(rest());
    key(Qt::Key_Up);
    workers.run(0);  // a5 answers late
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(played.empty());
    answer();
    fire(rest());
    EXPECT_EQ(played, std::vector<std::string>{"a4.wav"});
    EXPECT_TRUE(reporter.reports.empty());
}
