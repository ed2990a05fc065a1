// Opening a clicked file through the main window and the real media control, whose worker
// opens the file only when the test runs it: a file system that has not answered yet. The
// window's procedures run when the answer comes; meanwhile the window gives feedback, and the
// user may choose another file.

#include <filesystem>

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <sndfile.h>

#include "automation/runtime_error.h"
#include "automation/variant.h"
#include "engine/output.h"
#include "forms/control_site.h"
#include "forms/lists.h"
#include "held_workers.h"
#include "hostfs/drives.h"
#include "mci/contract.h"
#include "mediactl/mci_window.h"
#include "listed.h"
#include "midi_builder.h"
#include "recording_reporter.h"
#include "shell/main_window.h"
#include "sound_files.h"

namespace {

// Where the window's control opens files; each test starts with none held.
testsupport::HeldWorkers workers;

struct RealControlRegistration : testing::Environment {
    void SetUp() override
    {
        forms::ControlSite::registerClass(mci::kClassName, [](QWidget* parent) -> forms::HostedControl* {
            return new mediactl::MciWindow(std::make_unique<engine::ManualOutput>(), parent, workers.launcher());
        });
    }
};
const testing::Environment* const registration = testing::AddGlobalTestEnvironment(new RealControlRegistration);

class OpeningTest : public ::testing::Test {
protected:
    OpeningTest()
    {
        using testsupport::MidiTrack;
        std::filesystem::create_directories(root / "sounds");
        testsupport::writeSound(root / "sounds" / "tone.wav", {SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2},
                                testsupport::sine(44100 * 6 / 5, 2, 44100, 440));
        testsupport::writeSound(root / "sounds" / "bell.au", {SF_FORMAT_AU | SF_FORMAT_PCM_16, 8000, 1},
                                testsupport::sine(8000 * 3 / 5, 1, 8000, 660));
        // 96 ticks a quarter at the default 500 000 us: 192 ticks are one second.
        testsupport::writeBytes(
            root / "sounds" / "tune.mid",
            testsupport::midiFile(0, 96, {MidiTrack().noteOn(0, 0, 64, 100).noteOff(192, 0, 64).endOfTrack(0)}));
        testsupport::writeText(root / "sounds" / "notes.wav", "a shopping list, not a sound");
        workers = testsupport::HeldWorkers();
        form = std::make_unique<Form1>();
        form->show();
        form->findChild<forms::DirListBox*>(QStringLiteral("DirList"))->setPath(sounds);
        // From no item chosen, "All Sound Files" is four presses down.
        for (int i = 0; i < 4; ++i)
            QTest::keyClick(form->findChild<QComboBox*>(QStringLiteral("Combo1")), Qt::Key_Down);
    }

    void SetUp() override
    {
        ASSERT_TRUE(
            testsupport::listedTogether(*form->findChild<forms::DirListBox*>(QStringLiteral("DirList")), files()));
        ASSERT_EQ(files().path(), sounds);
    }

    forms::FileListBox& files() { return *form->findChild<forms::FileListBox*>(QStringLiteral("Filelist")); }
    forms::ControlSite& site() { return *form->findChild<forms::ControlSite*>(QStringLiteral("MciMidi")); }
    QLabel& label(const char* name) { return *form->findChild<QLabel*>(QString::fromLatin1(name)); }
    QTimer& timer(const char* name) { return *form->findChild<QTimer*>(QString::fromLatin1(name)); }
    std::string pathOf(const char* name) { return sounds + "\\" + name; }
    std::string controlFile() { return automation::toText(site().get(mci::dispid::FileName)); }

    void click(const char* name, Qt::KeyboardModifiers modifiers = {})
    {
        const auto found = files().findItems(QString::fromLatin1(name), Qt::MatchExactly);
        ASSERT_EQ(found.size(), 1) << name;
        QTest::mouseClick(files().viewport(), Qt::LeftButton, modifiers, files().visualItemRect(found[0]).center());
    }
    // The file system answers the index-th open still held; the answer reaches the window.
    void answer(std::size_t index = 0)
    {
        workers.run(index);
        QCoreApplication::sendPostedEvents();
    }
    static void fire(QTimer& timer) { ASSERT_TRUE(QMetaObject::invokeMethod(&timer, "timeout", Qt::DirectConnection)); }
    bool showsBusy() { return files().viewport()->cursor().shape() == Qt::BusyCursor; }

    testsupport::TempDir root;
    const std::string sounds = hostfs::hostDrives().toDrivePath(root / "sounds");
    RecordingReporter reporter;
    std::unique_ptr<Form1> form;
};

// What the window's displays showed at the moment the control's tip changed.
class TipWatch : public QObject {
public:
    TipWatch(QWidget& control, QLabel& file, QLabel& total) : file_(file), total_(total)
    {
        control.installEventFilter(this);
    }
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::ToolTipChange) seen.push_back({file_.text(), total_.text()});
        return false;
    }
    std::vector<std::pair<QString, QString>> seen;

private:
    QLabel& file_;
    QLabel& total_;
};

}  // namespace

TEST_F(OpeningTest, AnOpenThatAnswersShowsTheFileItsTipAndItsTotalTimeInThatOrder)
{
    const struct {
        const char* name;
        const char* total;
    } cases[] = {{"tone.wav", "1.2"}, {"bell.au", "0.6"}, {"tune.mid", "1"}};
    QString before = label("lbltottime").text();
    for (const auto& c : cases) {
        const QString path = QString::fromStdString(pathOf(c.name));
        click(c.name);
        ASSERT_EQ(workers.held(), 1u);
        // Until the file system answers, the window and the control show what they had.
        EXPECT_NE(label("lblfile").text(), path);
        EXPECT_NE(controlFile(), path.toStdString());

        TipWatch watch(site().control(), label("lblfile"), label("lbltottime"));
        answer();
        EXPECT_EQ(controlFile(), path.toStdString());
        EXPECT_EQ(label("lblfile").text(), path);
        EXPECT_EQ(site().control().toolTip(), path);
        EXPECT_EQ(label("lbltottime").text(), QString::fromLatin1(c.total));
        // The tip was set after the file label and before the total time.
        EXPECT_EQ(watch.seen, (std::vector<std::pair<QString, QString>>{{path, before}})) << c.name;
        before = label("lbltottime").text();
    }
    EXPECT_TRUE(reporter.reports.empty());
    EXPECT_FALSE(showsBusy());
}

TEST_F(OpeningTest, AFileThatDoesNotAnswerShowsBusyThenIsReportedAndAnotherFileWins)
{
    click("tune.mid");
    QTimer& busy = timer("fileOpenBusyTimer");
    QTimer& report = timer("fileOpenReportTimer");
    EXPECT_TRUE(busy.isActive());
    EXPECT_EQ(busy.interval(), 150);
    EXPECT_TRUE(report.isActive());
    EXPECT_EQ(report.interval(), 2000);
    EXPECT_TRUE(busy.isSingleShot() && report.isSingleShot());
    EXPECT_FALSE(showsBusy());

    fire(busy);
    EXPECT_TRUE(showsBusy());
    EXPECT_EQ(form->cursor().shape(), Qt::ArrowCursor) << "busy over the waiting list alone";
    fire(report);
    ASSERT_EQ(reporter.numbers(), std::vector<int>{automation::err::DiskNotReady});
    EXPECT_EQ(reporter.reports[0].description(), pathOf("tune.mid") + " is not answering");
    EXPECT_TRUE(showsBusy()) << "still waiting after the report";
    reporter.reports.clear();

    // The user chooses another file meanwhile; it answers first. Its wait starts afresh: the
    // pointer is as it was until the new file has kept the user waiting 150 ms.
    click("tone.wav");
    ASSERT_EQ(workers.held(), 2u);
    EXPECT_FALSE(showsBusy());
    EXPECT_TRUE(busy.isActive() && report.isActive());
    answer(1);
    EXPECT_EQ(label("lblfile").text().toStdString(), pathOf("tone.wav"));
    EXPECT_EQ(label("lbltottime").text(), QStringLiteral("1.2"));
    EXPECT_FALSE(showsBusy());
    EXPECT_FALSE(busy.isActive() || report.isActive());

    // The late answer of the file left behind is dropped.
    answer();
    EXPECT_EQ(controlFile(), pathOf("tone.wav"));
    EXPECT_EQ(automation::toInt32(site().get(mci::dispid::Length)), 1200);
    EXPECT_EQ(label("lblfile").text().toStdString(), pathOf("tone.wav"));
    EXPECT_EQ(label("lbltottime").text(), QStringLiteral("1.2"));
    EXPECT_TRUE(reporter.reports.empty());
}

TEST_F(OpeningTest, AWaitTheUserHasLeftShowsNothingAndItsAnswerIsDropped)
{
    click("tone.wav");
    answer();
    click("tune.mid");
    // A Ctrl-click takes the selection away: the user is on no file.
    click("tune.mid", Qt::ControlModifier);
    ASSERT_EQ(files().fileName(), "");
    fire(timer("fileOpenBusyTimer"));
    EXPECT_FALSE(showsBusy());
    fire(timer("fileOpenReportTimer"));
    EXPECT_TRUE(reporter.reports.empty());

    answer();
    EXPECT_EQ(controlFile(), pathOf("tone.wav"));
    EXPECT_EQ(label("lblfile").text().toStdString(), pathOf("tone.wav"));
    EXPECT_EQ(automation::toText(site().get(mci::dispid::PrepareFileName)), "") << "the control let it go";
    EXPECT_TRUE(reporter.reports.empty());
}

TEST_F(OpeningTest, AFileThatCannotBeOpenedIsReportedWhenItAnswersAndTheOpenFileStays)
{
    click("bell.au");
    answer();
    click("notes.wav");
    answer();
    ASSERT_EQ(reporter.numbers(), std::vector<int>{automation::err::InvalidFileFormat});
    EXPECT_NE(reporter.reports[0].description().find("notes.wav"), std::string::npos)
        << reporter.reports[0].description();
    EXPECT_EQ(controlFile(), pathOf("bell.au"));
    EXPECT_EQ(label("lblfile").text().toStdString(), pathOf("bell.au"));
    EXPECT_EQ(label("lbltottime").text(), QStringLiteral("0.6"));
    EXPECT_EQ(site().control().toolTip().toStdString(), pathOf("bell.au"));
    EXPECT_FALSE(showsBusy());
}

TEST_F(OpeningTest, ExitWhileAFileDoesNotAnswerEndsTheWaitAndItsAnswerGoesNowhere)
{
    click("tune.mid");
    QTimer failsafe;  // ends the loop should Exit not
    failsafe.setSingleShot(true);
    QObject::connect(&failsafe, &QTimer::timeout, [] { QCoreApplication::exit(99); });
    failsafe.start(10000);
    QTimer::singleShot(0, [&] { form->findChild<QPushButton*>(QStringLiteral("CmdExit"))->click(); });
    ASSERT_EQ(QApplication::exec(), 0);
    ASSERT_EQ(form->findChild<forms::ControlSite*>(QStringLiteral("MciMidi")), nullptr) << "the control went at once";
    fire(timer("fileOpenBusyTimer"));
    EXPECT_FALSE(showsBusy());
    fire(timer("fileOpenReportTimer"));
    answer();
    EXPECT_TRUE(reporter.reports.empty());
}
