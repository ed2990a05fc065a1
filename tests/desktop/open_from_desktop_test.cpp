// Files the desktop gives the main window (the file argument, a second launch's, a drop), which
// go through the lists and Filelist_Click as the user's choices would; and the command line that
// brings them. The real media control opens them.

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDrag>
#include <QDropEvent>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QTest>
#include <QUrl>

#include <sndfile.h>

#include "desktop/command_line.h"
#include "forms/control_site.h"
#include "forms/lists.h"
#include "hostfs/drives.h"
#include "mediactl/mci_window.h"
#include "real_control.h"
#include "midi_builder.h"
#include "recording_reporter.h"
#include "shell/main_window.h"
#include "sound_files.h"

namespace {

class OpenFromDesktop : public testing::Test, WithRealControl {
protected:
    OpenFromDesktop()
    {
        std::filesystem::create_directories(dir / "sounds" / "deeper");
        window.show();
    }

    std::filesystem::path wav(const std::string& name, int ms)
    {
        const std::filesystem::path file = dir / "sounds" / name;
        testsupport::writeSound(file, {SF_FORMAT_WAV | SF_FORMAT_PCM_16, 8000, 1},
                                testsupport::sine(8 * ms, 1, 8000, 440));
        return file;
    }
    template <typename Control>
    Control& control(const char* name)
    {
        return *window.findChild<Control*>(QString::fromLatin1(name));
    }
    QString label(const char* name) { return control<QLabel>(name).text(); }
    std::string drivePath(const std::filesystem::path& host) { return hostfs::hostDrives().toDrivePath(host); }
    // Opens file as the desktop does, and lets the control's answer reach the window: the file
    // shown, or one more report.
    void open(const std::filesystem::path& file)
    {
        const std::size_t reports = reporter.reports.size();
        window.openFromDesktop(file);
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return label("lblfile").toStdString() == drivePath(file) || reporter.reports.size() > reports; },
            5000));
    }

    testsupport::TempDir dir;
    RecordingReporter reporter;
    Form1 window;
};

// The lists show what a user would have chosen to click the file: its drive, its folder, the
// first type that lists it; the file is selected and open, and the displays show it.
TEST_F(OpenFromDesktop, TheListsShowTheFileSelectedAndOpen)
{
    struct Case {
        std::string name;
        const char* type;
        const char* seconds;
    };
    testsupport::writeSound(dir / "sounds" / "deeper" / "b.au", {SF_FORMAT_AU | SF_FORMAT_PCM_16, 8000, 1},
                            testsupport::sine(2000, 1, 8000, 440));
    // A half note at 120 beats a minute: one second.
    const testsupport::Bytes song = testsupport::midiFile(
        0, 96, {testsupport::MidiTrack().noteOn(0, 0, 60, 100).noteOff(192, 0, 60).endOfTrack(0)});
    std::ofstream(dir / "sounds" / "song.mid", std::ios::binary)
        .write(reinterpret_cast<const char*>(song.data()), static_cast<std::streamsize>(song.size()));
    wav("tone.wav", 1250);
    wav("LOUD.WAV", 500);
    for (const Case& c : {Case{"sounds/tone.wav", "*.wav  (Wav Files)", "1.25"},
                          Case{"sounds/deeper/b.au", "*.au  (Sound Files)", "0.25"},
                          Case{"sounds/song.mid", "*.mid  (MIDI Music Files)", "1"},
                          Case{"sounds/LOUD.WAV", "*.wav  (Wav Files)", "0.5"}}) {
        SCOPED_TRACE(c.name);
        const std::filesystem::path file = dir / c.name;
        open(file);
        const std::string path = drivePath(file);
        EXPECT_EQ(control<forms::DriveListBox>("DrvList").drive(), hostfs::hostDrives().driveOf(path).designation());
        EXPECT_EQ(control<forms::DirListBox>("DirList").path(), drivePath(file.parent_path()));
        EXPECT_EQ(control<forms::FileListBox>("Filelist").path(), drivePath(file.parent_path()));
        EXPECT_EQ(control<QComboBox>("Combo1").currentText().toStdString(), c.type);
        EXPECT_EQ(control<forms::FileListBox>("Filelist").fileName(), file.filename().string());
        EXPECT_EQ(label("lblfile").toStdString(), path);
        EXPECT_EQ(label("lbltottime"), QString::fromLatin1(c.seconds));
        EXPECT_EQ(control<forms::ControlSite>("MciMidi").control().toolTip().toStdString(), path);
    }
    EXPECT_TRUE(reporter.reports.empty()) << reporter.reports.front().description();
}

// A type the chooser does not offer (FLAC here) still opens: the lists show its folder, the
// chooser keeps what it showed, and the control has the file.
TEST_F(OpenFromDesktop, AFileNoTypeListsOpensWithItsFolderShown)
{
    const std::filesystem::path flac = dir / "sounds" / "piece.flac";
    testsupport::writeSound(flac, {SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 8000, 1}, testsupport::sine(6000, 1, 8000, 440));
    open(flac);
    EXPECT_EQ(control<forms::DirListBox>("DirList").path(), drivePath(flac.parent_path()));
    EXPECT_EQ(control<QComboBox>("Combo1").currentText(), QStringLiteral("Sound File Type"));
    EXPECT_EQ(control<forms::FileListBox>("Filelist").fileName(), "");
    EXPECT_EQ(label("lblfile").toStdString(), drivePath(flac));
    EXPECT_EQ(label("lbltottime"), QStringLiteral("0.75"));
    EXPECT_TRUE(reporter.reports.empty());
}

// A file that cannot be opened gets the report a click on it gets; the open file stays, and the
// program goes on. A file that is not there is reported as not found.
TEST_F(OpenFromDesktop, AFailureIsReportedAsAClickOnTheFileIs)
{
    const std::filesystem::path good = wav("good.wav", 500);
    const std::filesystem::path bad = dir / "sounds" / "bad.wav";
    testsupport::writeText(bad, "no sound in here");
    open(good);

    auto& files = control<forms::FileListBox>("Filelist");
    const auto rows = files.findItems(QStringLiteral("bad.wav"), Qt::MatchExactly);
    ASSERT_EQ(rows.size(), 1);
    QTest::mouseClick(files.viewport(), Qt::LeftButton, {}, files.visualItemRect(rows[0]).center());
    ASSERT_TRUE(QTest::qWaitFor([&] { return reporter.reports.size() == 1; }, 5000));
    open(bad);
    ASSERT_EQ(reporter.reports.size(), 2u);
    EXPECT_EQ(reporter.reports[1].number(), reporter.reports[0].number());
    EXPECT_EQ(reporter.reports[1].description(), reporter.reports[0].description());
    EXPECT_EQ(label("lblfile").toStdString(), drivePath(good));
    EXPECT_EQ(label("lbltottime"), QStringLiteral("0.5"));

    open(dir / "sounds" / "gone.wav");
    ASSERT_EQ(reporter.reports.size(), 3u);
    EXPECT_EQ(reporter.reports[2].number(), automation::err::FileNotFound);
    EXPECT_EQ(label("lblfile").toStdString(), drivePath(good));
}

// Dropping one sound file on the window opens it as the file argument does; other drops are
// refused at the door.
TEST_F(OpenFromDesktop, ADroppedFileOpens)
{
    window.takeDragAndDrop();
    const std::filesystem::path file = wav("dropped.wav", 250);
    const auto mime = [](const QList<QUrl>& urls) {
        auto* data = new QMimeData;
        data->setUrls(urls);
        return data;
    };
    const QUrl url = QUrl::fromLocalFile(QString::fromStdString(file.string()));
    struct Case {
        const char* what;
        QList<QUrl> urls;
        bool taken;
    };
    for (const Case& c :
         {Case{"two files", {url, url}, false}, Case{"a web page", {QUrl("https://example.org/a.wav")}, false},
          Case{"one file", {url}, true}}) {
        SCOPED_TRACE(c.what);
        const std::unique_ptr<QMimeData> data(mime(c.urls));
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, data.get(), Qt::LeftButton, {});
        QApplication::sendEvent(&window, &enter);
        EXPECT_EQ(enter.isAccepted(), c.taken);
        if (!c.taken) continue;
        QDropEvent drop(QPointF(5, 5), Qt::CopyAction, data.get(), Qt::LeftButton, {});
        QApplication::sendEvent(&window, &drop);
        EXPECT_TRUE(QTest::qWaitFor([&] { return label("lblfile").toStdString() == drivePath(file); }, 5000));
        EXPECT_EQ(control<forms::FileListBox>("Filelist").fileName(), "dropped.wav");
    }

    // A URI longer than a path can be is taken at the door and refused when dropped, as the
    // other hand-overs refuse it: a report of its start and end, and the open file stays.
    QMimeData huge;
    huge.setData(QStringLiteral("text/uri-list"), "file:///" + QByteArray(1 << 20, 'a') + ".wav\r\n");
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &huge, Qt::LeftButton, {});
    QApplication::sendEvent(&window, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &huge, Qt::LeftButton, {});
    QApplication::sendEvent(&window, &drop);
    ASSERT_EQ(reporter.reports.size(), 1u);
    EXPECT_EQ(reporter.reports[0].number(), automation::err::BadFileNameOrNumber);
    EXPECT_LT(reporter.reports[0].description().size(), 400u);
    EXPECT_EQ(label("lblfile").toStdString(), drivePath(file));
}

// A row dragged out of the file list carries the file as a file URL (text/uri-list), which a
// sequencer, a file manager or a terminal takes. Offscreen, the drag ends as soon as it starts.
TEST_F(OpenFromDesktop, ARowDraggedOutCarriesItsFileUrl)
{
    window.takeDragAndDrop();
    open(wav("open.wav", 500));
    // The second name is no UTF-8: the URL keeps its bytes, so that it names that very file.
    for (const std::string name : {"take me.wav", "bad\xFF\xFE.wav"}) {
        SCOPED_TRACE(name);
        const std::filesystem::path file = wav(name, 250);
        auto& files = control<forms::FileListBox>("Filelist");
        files.setPath(drivePath(dir / "sounds"));
        const auto rows = files.findItems(QString::fromUtf8(name), Qt::MatchExactly);
        ASSERT_EQ(rows.size(), 1);
        const QPoint from = files.visualItemRect(rows[0]).center();
        QTest::mousePress(files.viewport(), Qt::LeftButton, {}, from);
        QMouseEvent move(QEvent::MouseMove, QPointF(from + QPoint(QApplication::startDragDistance() + 2, 0)),
                         files.viewport()->mapToGlobal(QPointF(from)), Qt::NoButton, Qt::LeftButton, {});
        QApplication::sendEvent(files.viewport(), &move);

        const auto* drag = files.findChild<QDrag*>();
        ASSERT_NE(drag, nullptr) << "no drag started";
        EXPECT_TRUE(drag->mimeData()->hasFormat(QStringLiteral("text/uri-list")));
        ASSERT_EQ(drag->mimeData()->urls().size(), 1);
        const QUrl url = drag->mimeData()->urls().front();
        EXPECT_EQ(QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1()).toStdString(),
                  file.string());
        EXPECT_EQ(url.scheme(), QStringLiteral("file"));
        delete drag;
        QTest::mouseRelease(files.viewport(), Qt::LeftButton, {}, from);
    }
    EXPECT_EQ(label("lblfile").toStdString(), drivePath(dir / "sounds" / "open.wav")) << "a drag opens nothing";
    EXPECT_TRUE(reporter.reports.empty());
}

TEST(CommandLine, ReadsOptionsAndTheFirstFile)
{
    using Ask = desktop::CommandLine::Ask;
    const std::filesystem::path cwd = std::filesystem::current_path();
    struct Case {
        std::vector<std::string> arguments;
        Ask ask;
        bool newInstance;
        std::optional<std::filesystem::path> file;
        const char* mistake = "";  // what the text says of one
    };
    const std::string longUri = "file:///" + std::string(1 << 20, 'a') + ".wav";
    for (const Case& c :
         {Case{{}, Ask::Run, false, std::nullopt}, Case{{"a.wav", "/x/b.wav"}, Ask::Run, false, cwd / "a.wav"},
          Case{{"--new-instance", "/x/../y/b.wav"}, Ask::Run, true, "/y/b.wav"},
          Case{{"file:///x/a%20b.wav"}, Ask::Run, false, "/x/a b.wav"},
          Case{{"file://localhost/x/a.wav"}, Ask::Run, false, "/x/a.wav"},
          Case{{"FILE:/x/a.wav"}, Ask::Run, false, "/x/a.wav"},
          // The bytes of a name that is no UTF-8, as an argument and in a URI.
          Case{{"/x/bad\xFF\xFEutf.wav"}, Ask::Run, false, "/x/bad\xFF\xFEutf.wav"},
          Case{{"file:///x/bad%FF%FEutf.wav"}, Ask::Run, false, "/x/bad\xFF\xFEutf.wav"},
          Case{{"--", "--help"}, Ask::Run, false, cwd / "--help"}, Case{{"--help"}, Ask::Help, false, std::nullopt},
          Case{{"-v"}, Ask::Version, false, std::nullopt},
          Case{{"--loud"}, Ask::Mistake, false, std::nullopt, "Unknown option 'loud'"},
          Case{{""}, Ask::Mistake, false, std::nullopt, "names no file"},
          Case{{"file:"}, Ask::Mistake, false, std::nullopt, "names no file"},
          Case{{"file://"}, Ask::Mistake, false, std::nullopt, "names no file"},
          Case{{"file://tmp/x.wav"}, Ask::Mistake, false, std::nullopt, "on another computer"},
          Case{{longUri}, Ask::Mistake, false, std::nullopt, "longer than a path can be"}}) {
        std::vector<std::string> arguments = c.arguments;
        arguments.insert(arguments.begin(), "mellorin");
        SCOPED_TRACE(arguments.size() > 1 ? arguments[1].substr(0, 80) : "");
        const desktop::CommandLine line = desktop::readCommandLine(arguments);
        EXPECT_EQ(line.ask, c.ask);
        EXPECT_EQ(line.newInstance, c.newInstance);
        EXPECT_EQ(line.file, c.file);
        EXPECT_EQ(desktop::asksHelpOrVersion(arguments), c.ask == Ask::Help || c.ask == Ask::Version);
        if (c.ask == Ask::Mistake) {
            EXPECT_NE(line.text.find(c.mistake), std::string::npos) << line.text.substr(0, 400);
            EXPECT_LT(line.text.size(), 2000u) << "the text shows only the start and end of what was given";
        }
        if (c.ask == Ask::Version) {
            EXPECT_EQ(line.text, "Mellorin 1.0\n");
        }
    }
}

}  // namespace
