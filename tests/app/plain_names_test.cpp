// Names from outside shown as they are: files, folders and a volume whose names look like markup,
// through the real widgets of the main window (the file label, the control's tooltip, the lists'
// rows and their tooltips, combo items, the report's box). The start folder holds the picture
// and the FIFO such names point at: nothing may draw the one or open the other.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <optional>
#include <thread>

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QHelpEvent>
#include <QLabel>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <QToolTip>

#include "automation/runtime_error.h"
#include "forms/control_site.h"
#include "forms/lists.h"
#include "forms/path_label.h"
#include "hostfs/drives.h"
#include "mci/contract.h"
#include "process_drives.h"
#include "shell/main_window.h"
#include "recording_reporter.h"
#include "shown_text.h"
#include "sound_files.h"
#include "test_control.h"

namespace fs = std::filesystem;
using automation::Variant;
using testsupport::shownBy;

namespace {

constexpr automation::DispId kFileName = mci::dispid::FileName, kLength = mci::dispid::Length,
                             kPrepareFileName = mci::dispid::PrepareFileName;
constexpr int kPrepared = mci::event::Prepared;

const char* const kNames[] = {
    "<b>B.wav", "<h1>H.wav", "<img src=p.png>.wav", "<img src=ff>.wav", "<img src=p.png width=12000 height=12000>.wav",
};

// Whether anything opens a FIFO for reading while it watches. A reader that opens it is let go
// at once (a writer comes and goes), so that a UI thread caught in open fails the test instead of
// holding it for ever.
class FifoWatch {
public:
    explicit FifoWatch(fs::path fifo)
        : fifo_(std::move(fifo)), thread_([this] {
              while (!stop_) {
                  const int fd = ::open(fifo_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                  if (fd >= 0) {
                      opened_ = true;
                      ::close(fd);
                  }
                  std::this_thread::sleep_for(std::chrono::milliseconds(2));
              }
          })
    {
    }
    ~FifoWatch()
    {
        stop_ = true;
        thread_.join();
    }
    bool opened() const { return opened_; }

private:
    fs::path fifo_;
    std::atomic<bool> stop_{false}, opened_{false};
    std::thread thread_;
};

// The tooltip a widget shows for the pointer resting at pos, drawn once; nullptr when none.
QLabel* toolTipAt(QWidget& widget, QPoint pos)
{
    QHelpEvent event(QEvent::ToolTip, pos, widget.mapToGlobal(pos));
    QApplication::sendEvent(&widget, &event);
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top->inherits("QTipLabel") && top->isVisible()) {
            auto* tip = static_cast<QLabel*>(top);
            tip->grab();
            return tip;
        }
    return nullptr;
}

class PlainNamesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The start folder: the picture and the FIFO the names point at.
        QImage picture(16, 16, QImage::Format_RGB32);
        picture.fill(Qt::yellow);
        ASSERT_TRUE(picture.save(QStringLiteral("p.png"), "PNG"));
        ASSERT_EQ(::mkfifo("ff", 0600), 0);
        volume = root / "<b>vol";
        fs::create_directories(volume / "<h1>H" / "<img src=ff>");
        for (const char* name : kNames) testsupport::writeText(volume / "<h1>H" / name, "");
        drives.emplace(hostfs::DriveTable({{'c', volume, volume / "<h1>H"}}));
        watch = std::make_unique<FifoWatch>(fs::current_path() / "ff");
        form = std::make_unique<Form1>();
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
        auto& combo = *form->findChild<QComboBox*>(QStringLiteral("Combo1"));
        combo.setCurrentIndex(0);
        emit combo.activated(0);
    }
    void TearDown() override
    {
        form.reset();
        EXPECT_FALSE(watch->opened()) << "something opened the FIFO a name points at";
        watch.reset();
        fs::remove("ff");
        fs::remove("p.png");
    }

    template <typename Control>
    Control& control(const char* name)
    {
        return *form->findChild<Control*>(QString::fromUtf8(name));
    }
    TestMediaControl& media()
    {
        return dynamic_cast<TestMediaControl&>(control<forms::ControlSite>("MciMidi").control());
    }

    // Clicks the file list's entry, as a user does, and the control answers that it prepared
    // the file.
    void click(forms::FileListBox& list, const QString& name)
    {
        const auto found = list.findItems(name, Qt::MatchExactly);
        ASSERT_EQ(found.size(), 1) << name.toStdString();
        list.scrollToItem(found[0]);
        QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, list.visualItemRect(found[0]).center());
        media().raise(kPrepared, media().get(kPrepareFileName));
    }

    testsupport::TempDir root;
    fs::path volume;
    std::optional<testsupport::ProcessDrives> drives;
    std::unique_ptr<FifoWatch> watch;
    std::unique_ptr<Form1> form;
};

}  // namespace

TEST_F(PlainNamesTest, TheFileLabelAndTheControlsTipShowTheNameAsItIs)
{
    RecordingReporter reporter;
    auto& files = control<forms::FileListBox>("Filelist");
    auto& label = control<forms::PathLabel>("lblfile");
    ASSERT_EQ(files.count(), 5);
    const int oneLine = label.sizeHint().height();
    for (const char* name : kNames) {
        media().set(kLength, Variant(std::int32_t{1000}));
        click(files, QString::fromUtf8(name));
        const QString path = QStringLiteral("c:\\<h1>H\\") + QString::fromUtf8(name);
        ASSERT_EQ(label.text(), path);
        label.grab();
        EXPECT_EQ(shownBy(label).toStdString(), path.toStdString());
        EXPECT_EQ(label.sizeHint().height(), oneLine) << name << ": one line, as a screen reader hears it";

        QWidget& hosted = media();
        ASSERT_EQ(hosted.toolTip().toStdString(), path.toStdString()) << "the tip is the name the control reports";
        QLabel* tip = toolTipAt(hosted, hosted.rect().center());
        ASSERT_NE(tip, nullptr) << name;
        EXPECT_EQ(shownBy(*tip).toStdString(), path.toStdString());
        EXPECT_LT(tip->sizeHint().width(), 2000) << name << ": no picture in the tip";
        EXPECT_LT(tip->sizeHint().height(), 200) << name;
        QToolTip::hideText();
    }
    EXPECT_TRUE(reporter.reports.empty());
}

TEST_F(PlainNamesTest, RowsAndTheirTipsShowTheNamesAsTheyAre)
{
    RecordingReporter reporter;
    auto& files = control<forms::FileListBox>("Filelist");
    auto& dirs = control<forms::DirListBox>("DirList");
    auto& drive = control<forms::DriveListBox>("DrvList");
    // Too narrow for any name: every row has its whole name as its tip.
    files.resize(40, files.height());
    for (int row = 0; row < files.count(); ++row) {
        QListWidgetItem* item = files.item(row);
        files.scrollToItem(item);
        QLabel* tip = toolTipAt(*files.viewport(), files.visualItemRect(item).center());
        ASSERT_NE(tip, nullptr) << item->text().toStdString();
        EXPECT_EQ(shownBy(*tip).toStdString(), item->text().toStdString());
        EXPECT_LT(tip->sizeHint().height(), 200) << item->text().toStdString();
        QToolTip::hideText();
    }
    QStringList fileRows;
    for (int row = 0; row < files.count(); ++row) fileRows << files.item(row)->text();
    QStringList expected;
    for (const char* name : kNames) expected << QString::fromUtf8(name);
    expected.sort(Qt::CaseInsensitive);
    EXPECT_EQ(fileRows, expected);

    dirs.resize(30, dirs.height());
    const QString folders[] = {QStringLiteral("c:\\"), QStringLiteral("<h1>H"), QStringLiteral("<img src=ff>")};
    ASSERT_EQ(dirs.count(), 3);
    for (int row = 0; row < 3; ++row) {
        EXPECT_EQ(dirs.item(row)->text(), folders[row]);
        QLabel* tip = toolTipAt(*dirs.viewport(), dirs.visualItemRect(dirs.item(row)).center());
        ASSERT_NE(tip, nullptr) << row;
        EXPECT_EQ(shownBy(*tip).toStdString(), folders[row].toStdString());
        QToolTip::hideText();
    }
    // The drive's item names its volume's folder, markup and all (a combo box draws items plain).
    EXPECT_EQ(drive.itemText(0).toStdString(), "c: [" + volume.string() + "]");
    EXPECT_TRUE(reporter.reports.empty());
}

TEST_F(PlainNamesTest, AReportThatNamesTheFileShowsTheNameAsItIs)
{
    media().onPut = [](automation::DispId id, const Variant& value) {
        if (id == kFileName)
            throw automation::RuntimeError(automation::err::FileNotFound,
                                           "File not found: " + automation::toText(value));
    };
    QString shown;
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        auto* text = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
        ASSERT_NE(text, nullptr);
        box->grab();
        shown = shownBy(*text);
        box->accept();
    });
    click(control<forms::FileListBox>("Filelist"), QString::fromUtf8(kNames[3]));
    EXPECT_EQ(shown.toStdString(), "Run-time error '53':\n\nFile not found: c:\\<h1>H\\<img src=ff>.wav");
}
