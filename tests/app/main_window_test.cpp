/*
 * Checks Form1 as a user and a screen reader meet it: its look and place, the names and focus ring
 * of its controls, its layout, its state after loading, and the ways it ends the program. Most
 * tests take a fresh, still hidden form from the fixture, fetch controls by object name and show
 * the window themselves when they need it. Tests that must prepare something before the form
 * exists build their own instead. The tests that end the program do so inside a real event loop
 * and compare its exit status. A last, parameterized test holds each control against its row in
 * kForm1Controls.
 */
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRawFont>
#include <QTest>
#include <QTimer>

#include "automation/runtime_error.h"
#include "forms/control_site.h"
#include "forms/focus_ring.h"
#include "forms/lists.h"
#include "forms/path_label.h"
#include "hostfs/drives.h"
#include "shell/main_window.h"
#include "test_control.h"
#include "designed_windows.h"
#include "window_checks.h"
#include "error_of.h"

namespace {

// What a screen reader announces for each control: a label's name is the text it shows, and on
// Linux a combo box's is its text too (the drive list's is set in the test).
const std::map<std::string, std::string> kAccessibleNames = {
    {"PicIcon", "Speaker"},
    {"Combo1", "Sound File Type"},
    {"CmdExit", "Exit"},
    {"lblfile", "No File Loaded"},
    {"lbltime", "0"},
    {"lbltottime", "0"},
    {"Filelist", "Files"},
    {"DirList", "Directories"},
    {"MciMidi", "Media control"},
    {"Label2", "Current Time:"},
};

// Qt owns and caches the interface it returns, so callers must not delete it.
QAccessibleInterface* accessibleOf(QObject& object) { return QAccessible::queryAccessibleInterface(&object); }

// Builds one form for each test. It is not shown here, so a test that needs focus, painting or a
// running window calls show() first.
class MainWindowTest : public ::testing::Test {
protected:
    template <typename Control>
    Control& control(const char* name)
    {
        // Looks among the form's direct children alone: a control moved into a container inside
        // the window would no longer be found, even with its name unchanged.
        auto* found = form->findChild<Control*>(QString::fromUtf8(name), Qt::FindDirectChildrenOnly);
        EXPECT_NE(found, nullptr) << name;
        return *found;
    }

    // Runs the event loop until the program ends; a window that fails to end it ends it with 99.
    static int runUntilEnded(std::function<void()> act)
    {
        // The timer is local, so it is gone when the loop returns and cannot end the loop of a
        // later test.
        QTimer failsafe;
        failsafe.setSingleShot(true);
        QObject::connect(&failsafe, &QTimer::timeout, [] { QCoreApplication::exit(99); });
        failsafe.start(10000);
        // The action waits for the loop's first pass, because QCoreApplication::exit() does
        // nothing while no loop is running. Called directly, an action that ends the program at
        // once would be lost and the loop would run on to 99.
        QTimer::singleShot(0, act);
        return QApplication::exec();
    }

    std::unique_ptr<Form1> form = std::make_unique<Form1>();
};

TEST_F(MainWindowTest, IsAResizableTitledBlackWindowAtItsDesignedPlace)
{
    EXPECT_EQ(form->objectName(), QStringLiteral("Form1"));
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Brelmark Mellorin 1.0"));
    EXPECT_FALSE(form->isVisible()) << "loaded hidden; the splash shows it";

    EXPECT_EQ(form->pos(), QPoint(pixels(2250), pixels(2610)));
    EXPECT_EQ(form->size(), QSize(pixels(7395), pixels(3360)));
    // Equal minimum and maximum sizes would fix the window's size, whatever its flags say.
    EXPECT_NE(form->minimumSize(), form->maximumSize()) << "resizable";

    const Qt::WindowFlags flags = form->windowFlags();
    EXPECT_EQ(form->windowType(), Qt::Window);
    EXPECT_FALSE(flags & Qt::FramelessWindowHint);
    for (const Qt::WindowType hint : {Qt::WindowTitleHint, Qt::WindowSystemMenuHint, Qt::WindowMinimizeButtonHint,
                                      Qt::WindowMaximizeButtonHint, Qt::WindowCloseButtonHint})
        EXPECT_TRUE(flags & hint) << hint;

    // The colour alone paints nothing by itself: autoFillBackground, checked next, has Qt fill the
    // window with it.
    EXPECT_EQ(form->palette().color(QPalette::Window), QColor(0, 0, 0));
    EXPECT_TRUE(form->autoFillBackground());
}

TEST_F(MainWindowTest, IconIsTheStoredThirtyTwoPixelIcon)
{
    const QIcon icon = form->windowIcon();
    ASSERT_FALSE(icon.isNull());
    // QIcon can scale a larger picture down to the size asked for, so the pixmap below would not
    // prove by itself that a 32 by 32 picture is there.
    EXPECT_TRUE(icon.availableSizes().contains(QSize(32, 32)));
    const QImage image = icon.pixmap(QSize(32, 32)).toImage();
    EXPECT_EQ(image.size(), QSize(32, 32));
    EXPECT_TRUE(image.hasAlphaChannel()) << "the icon's ground is transparent";
}

TEST_F(MainWindowTest, ControlsAreCreatedInTheDesignedOrder)
{
    // Compares whole lists, so a control that is missing, added or moved in the order fails alike.
    // The order matters because Qt derives the default Tab order from the order of creation.
    EXPECT_EQ(namedChildren(*form), namesOf(kForm1Controls));
}

TEST_F(MainWindowTest, EveryControlAScreenReaderMeetsHasAName)
{
    // A copy, as the drive list's name depends on the host's current drive and is known only at
    // run time.
    auto names = kAccessibleNames;
    names["DrvList"] = hostfs::hostDrives().currentDrive().designation();
    for (const auto& [name, accessible] : names)
        EXPECT_EQ(accessibleOf(control<QWidget>(name.c_str()))->text(QAccessible::Name).toStdString(), accessible)
            << name;
}

TEST_F(MainWindowTest, AScreenReaderHearsTheDisplaysWithTheirCaptionsAndMeetsAWindow)
{
    QAccessibleInterface* window = accessibleOf(*form);
    EXPECT_EQ(window->role(), QAccessible::Window) << "a frame over AT-SPI, not a filler";
    EXPECT_EQ(window->text(QAccessible::Name), QStringLiteral("Brelmark Mellorin 1.0"));

    const struct {
        const char* display;
        const char* caption;
        const char* description;
    } cases[] = {
        {"lblfile", "Label1", "The loaded file"},
        {"lbltime", "Label2", "Current time in seconds"},
        {"lbltottime", "Label3", "Total time in seconds"},
    };
    // Each display must be tied to exactly one caption, as lbltime is to Label2. The name of a
    // display is just its text, such as 0, so the description and the caption are what tell a
    // listener which value it is.
    for (const auto& c : cases) {
        auto& display = control<QLabel>(c.display);
        QAccessibleInterface* iface = accessibleOf(display);
        EXPECT_EQ(iface->text(QAccessible::Description).toStdString(), c.description);
        const auto labels = iface->relations(QAccessible::Label);
        // Fatal on a mismatch, since the next line takes the first relation.
        ASSERT_EQ(labels.size(), 1) << c.display;
        EXPECT_EQ(labels.front().first->object(), &control<QLabel>(c.caption)) << c.display;

        display.setText(QStringLiteral("12.5"));
        EXPECT_EQ(iface->text(QAccessible::Name), QStringLiteral("12.5")) << "the name follows the text";
    }
    EXPECT_EQ(accessibleOf(control<QWidget>("PicIcon"))->text(QAccessible::Description), QStringLiteral("Idle"));
}

TEST_F(MainWindowTest, TheFocusedControlIsRingedInTheHighlightColour)
{
    form->show();
    // A widget gets the keyboard focus only once its window is active, so the loop below must not
    // start earlier.
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    const auto* ring = form->findChild<forms::FocusRing*>();
    ASSERT_NE(ring, nullptr);
    const QColor highlight = form->palette().color(QPalette::Active, QPalette::Highlight);
    // Every control the Tab key reaches, the empty file list and the drive list among them.
    for (const char* name : {"Combo1", "Filelist", "DirList", "DrvList", "CmdExit"}) {
        auto& focused = control<QWidget>(name);
        focused.setFocus(Qt::TabFocusReason);
        // Lets pending events through, so that the ring has followed the focus before its place
        // and its pixels are read.
        QApplication::processEvents();
        EXPECT_EQ(ring->ringed(), &focused) << name;
        const QRect area = ring->ringArea();
        // The ring reaches two pixels past the control on each side: around a control of 100 by 20
        // it covers 104 by 24.
        EXPECT_EQ(area, focused.geometry().adjusted(-2, -2, 2, 2)) << name;
        // The picture is of the form with its children, so a sampled pixel shows what ends up on
        // top, not merely what the ring meant to draw.
        const QImage shot = form->grab().toImage();
        // The band left of the control and below it (the top of the file list is the window's edge).
        EXPECT_EQ(shot.pixelColor(area.left(), area.center().y()), highlight) << name;
        EXPECT_EQ(shot.pixelColor(area.center().x(), area.bottom()), highlight) << name;
    }
}

TEST_F(MainWindowTest, ALongPathIsCutInTheMiddleAndKeptWholeForAScreenReader)
{
    auto& file = control<forms::PathLabel>("lblfile");
    const QString path = QStringLiteral("c:\\home\\ann\\Music\\A very long folder name indeed\\bell.wav");
    file.setText(path);
    // The cut applies to the drawn text alone. shownText() keeps both ends around an ellipsis
    // (U+2026) and must fit the label's inner width, while text() and the accessible name still
    // give the full path.
    EXPECT_TRUE(file.isCut());
    EXPECT_TRUE(file.shownText().endsWith(QStringLiteral("\\bell.wav"))) << file.shownText().toStdString();
    EXPECT_TRUE(file.shownText().startsWith(QStringLiteral("c:\\"))) << file.shownText().toStdString();
    EXPECT_TRUE(file.shownText().contains(QChar(0x2026)));
    EXPECT_LE(file.fontMetrics().horizontalAdvance(file.shownText()), file.contentsRect().width());
    EXPECT_EQ(file.text(), path);
    EXPECT_EQ(accessibleOf(file)->text(QAccessible::Name), path);
}

TEST_F(MainWindowTest, ComboBoxOffersTheFourTypesWithNoneChosen)
{
    auto& combo = control<QComboBox>("Combo1");
    EXPECT_TRUE(combo.isEditable());
    const QStringList expected = {"*.wav  (Wav Files)", "*.mid  (MIDI Music Files)", "*.au  (Sound Files)",
                                  "All Sound Files"};
    QStringList items;
    for (int i = 0; i < combo.count(); ++i) items << combo.itemText(i);
    EXPECT_EQ(items, expected);
    // The caption in the box is text in its edit field, not an item, which is why the index is -1
    // although something shows.
    EXPECT_EQ(combo.currentIndex(), -1);
    EXPECT_EQ(combo.currentText(), QStringLiteral("Sound File Type"));
}

TEST_F(MainWindowTest, TypingInTheComboBoxAddsAndChoosesNothing)
{
    form->show();
    auto& combo = control<QComboBox>("Combo1");
    // The field starts with its caption, and without this the typed characters would be added to
    // it.
    combo.lineEdit()->clear();
    QTest::keyClicks(combo.lineEdit(), QStringLiteral("*.ogg"));
    QTest::keyClick(combo.lineEdit(), Qt::Key_Return);
    // An editable QComboBox by default adds the typed text as a new item on Return; a fifth item
    // here would mean that this is not switched off.
    EXPECT_EQ(combo.count(), 4);
    EXPECT_EQ(combo.currentIndex(), -1);
    EXPECT_EQ(control<forms::FileListBox>("Filelist").pattern(), "*.mmmmmkjkbhbhbhlbhl");
}

// Does not use the fixture, whose form would be loaded before the file is written. The separate
// suite name is needed as well: googletest does not allow TEST and TEST_F in one suite.
TEST(MainWindowLoadTest, LoadPointsTheListsAtTheCurrentDirectoryAndListsNoFile)
{
    // The tests run in a directory of their own: that is the current drive's current directory.
    const std::filesystem::path sound = std::filesystem::current_path() / "tune.wav";
    // The stream is a temporary, closed at the end of this statement, so the file is complete
    // before the form loads.
    std::ofstream(sound) << "not listed before a type is chosen";
    const hostfs::DriveTable& drives = hostfs::hostDrives();
    const std::string here = drives.toDrivePath(std::filesystem::current_path());

    Form1 form;
    const auto* files = form.findChild<forms::FileListBox*>(QStringLiteral("Filelist"));
    const auto* dirs = form.findChild<forms::DirListBox*>(QStringLiteral("DirList"));
    const auto* drive = form.findChild<forms::DriveListBox*>(QStringLiteral("DrvList"));
    ASSERT_TRUE(files && dirs && drive);
    EXPECT_EQ(drive->drive(), drives.currentDrive().designation());
    EXPECT_EQ(dirs->path(), here);
    EXPECT_EQ(files->path(), here);
    EXPECT_EQ(files->pattern(), "*.mmmmmkjkbhbhbhlbhl");
    EXPECT_EQ(files->count(), 0);
    // The directory is shared by the tests of this program, so the file must not stay behind for
    // later ones.
    std::filesystem::remove(sound);
}

TEST_F(MainWindowTest, ResizingLeavesEveryControlWhereItWas)
{
    form->show();
    std::map<std::string, QRect> before;
    for (const ControlSpec& spec : kForm1Controls) before[spec.name] = control<QWidget>(spec.name).geometry();
    // Larger than designed, then smaller, then back to the designed size. The check of size() also
    // shows that no minimum size stops the window from shrinking to 120 by 80.
    for (const QSize size : {QSize(900, 700), QSize(120, 80), QSize(pixels(7395), pixels(3360))}) {
        form->resize(size);
        QApplication::processEvents();
        EXPECT_EQ(form->size(), size);
        for (const ControlSpec& spec : kForm1Controls)
            EXPECT_EQ(control<QWidget>(spec.name).geometry(), before[spec.name]) << spec.name << " at " << size.width();
    }
}

TEST_F(MainWindowTest, ExitButtonEndsTheProgramWithStatusZeroAndRemovesTheMediaControl)
{
    form->show();
    // Counted after the fixture has built its form, so this form's own control is included.
    const int controlsBefore = TestMediaControl::alive;
    int controlsWhenEnded = -1;
    const int status = runUntilEnded([&] {
        control<QPushButton>("CmdExit").click();
        // Read straight after the click, while the form still exists: the click itself must remove
        // the control, and its later destruction with the form would come too late. The starting
        // value of -1 shows up if the action did not run.
        controlsWhenEnded = TestMediaControl::alive;
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(controlsWhenEnded, controlsBefore - 1) << "playback goes on while the control lives";
}

// The stand-ins of names that hold a backslash show as glyphs, not as empty boxes, in the font
// the lists use (Arial, that is Liberation Sans, falling back to DejaVu Sans for the stand-in;
// both fonts as scripts/packages.txt installs them).
TEST_F(MainWindowTest, TheListsFontDrawsTheStandInsOfNames)
{
    for (const char* list : {"Filelist", "DirList"}) {
        const QFont font = control<QWidget>(list).font();
        const QFontMetrics metrics(font);
        for (const std::string_view standIn : {hostfs::kBackslashStandIn, hostfs::kLiteralMark}) {
            const QString text = QString::fromUtf8(standIn.data(), qsizetype(standIn.size()));
            ASSERT_EQ(text.size(), 1);
            EXPECT_TRUE(metrics.inFontUcs4(text.at(0).unicode()))
                << list << " U+" << std::hex << int(text.at(0).unicode());
            // A glyph of its own in a font that is installed, not the missing-glyph box.
            bool drawn = false;
            // QRawFont stands for one physical font without fallback, so its answer tells whether
            // that family itself has the glyph. Either family will do here, as the lists may fall
            // back from the first to the second.
            for (const QString& family : {QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans")})
                drawn |= QRawFont::fromFont(QFont(family, 8)).supportsCharacter(text.at(0));
            EXPECT_TRUE(drawn) << "U+" << std::hex << int(text.at(0).unicode());
        }
    }
    EXPECT_TRUE(QRawFont::fromFont(QFont(QStringLiteral("Liberation Sans"), 8))
                    .supportsCharacter(
                        QString::fromUtf8(hostfs::kLiteralMark.data(), qsizetype(hostfs::kLiteralMark.size())).at(0)))
        << "the mark is in the lists' own font";
}

// The layout as a user meets it, whatever the numbers that give it: every control wholly in the
// window and none over another, the browser left of the displays, each caption on the line of
// the display it names and left of it, the speaker beside the file caption.
TEST_F(MainWindowTest, EveryControlShowsWholeAndEachCaptionSitsBeforeItsDisplay)
{
    form->show();
    std::vector<QWidget*> controls;
    // The form's children also include objects that are not widgets; these and widgets without a
    // name are left out of the layout check.
    for (QObject* child : form->children())
        if (auto* widget = qobject_cast<QWidget*>(child); widget && !widget->objectName().isEmpty())
            controls.push_back(widget);
    // Guards the loops below, which would pass without checking anything if the list were empty.
    ASSERT_EQ(controls.size(), 14u);
    for (QWidget* a : controls) {
        EXPECT_TRUE(form->rect().contains(a->geometry())) << a->objectName().toStdString();
        for (QWidget* b : controls) {
            if (a == b) continue;
            // Both rectangles are in the form's coordinates, as all these widgets are its direct
            // children, so they compare directly.
            EXPECT_FALSE(a->geometry().intersects(b->geometry()))
                << a->objectName().toStdString() << " over " << b->objectName().toStdString();
        }
    }
    // The right edge of the widest-reaching browser control. QRect::right() is the last column
    // inside the rectangle, so a display passes from the very next column on.
    const int browserRight =
        std::max({control<QWidget>("DirList").geometry().right(), control<QWidget>("Filelist").geometry().right(),
                  control<QWidget>("Combo1").geometry().right()});
    for (const char* display : {"MciMidi", "lblfile", "lbltime", "lbltottime", "Label1", "PicIcon"})
        EXPECT_GT(control<QWidget>(display).x(), browserRight) << display;
    for (const auto& [caption, display] :
         {std::pair{"Label2", "lbltime"}, {"Label3", "lbltottime"}, {"Label1", "PicIcon"}}) {
        const QRect c = control<QWidget>(caption).geometry(), d = control<QWidget>(display).geometry();
        EXPECT_LT(c.right(), d.left()) << caption;
        // True when the two share at least one row of pixels. A caption on rows 10 to 20 is on the
        // line of a display on rows 18 to 30, but not of one on rows 21 to 30.
        EXPECT_TRUE(c.top() <= d.bottom() && d.top() <= c.bottom()) << caption << " on the line of " << display;
    }
    EXPECT_LT(control<QWidget>("Label1").geometry().bottom(), control<QWidget>("lblfile").y())
        << "the file caption heads the file";
    EXPECT_LT(control<QWidget>("DirList").geometry().bottom(), control<QWidget>("DrvList").y())
        << "the drive below the folders";
}

// Enter on the focused Exit button presses it, as Space does.
TEST_F(MainWindowTest, EnterOnTheFocusedExitButtonEndsTheProgram)
{
    form->show();
    // hasFocus() is false in a window that is not active, so the window is made active before the
    // button takes the focus.
    QApplication::setActiveWindow(form.get());
    auto& exitButton = control<QPushButton>("CmdExit");
    exitButton.setFocus();
    ASSERT_TRUE(exitButton.hasFocus());
    EXPECT_EQ(runUntilEnded([&] { QTest::keyClick(&exitButton, Qt::Key_Return); }), 0);
}

TEST_F(MainWindowTest, NoEventProcedureRunsOnceTheProgramHasEnded)
{
    form->show();
    auto& exitButton = control<QPushButton>("CmdExit");
    // No event loop runs yet, so this click ends none. What it leaves behind is a form whose
    // program has ended, the state that the second click is tested in.
    exitButton.click();
    // Were CmdExit_Click still reached, it would end this loop with 0 before the 7.
    EXPECT_EQ(runUntilEnded([&] {
                  exitButton.click();
                  // Queued rather than called, so the exit with 7 comes after whatever the click
                  // did directly.
                  QTimer::singleShot(0, [] { QCoreApplication::exit(7); });
              }),
              7);
}

TEST_F(MainWindowTest, ClosingTheWindowEndsTheProgramWithStatusZero)
{
    form->show();
    EXPECT_EQ(runUntilEnded([&] { form->close(); }), 0);
    // The fixture still owns the form after it is closed, so it can be asked whether it is hidden.
    EXPECT_FALSE(form->isVisible());
}

TEST(MainWindowLoadTest, WithoutTheMediaControlTheWindowCannotBeCreated)
{
    TestMediaControl::available = false;
    const int error = errorOf([] { Form1 form; });
    // Restored before the check, so the tests that follow can create their forms whatever the
    // result here.
    TestMediaControl::available = true;
    EXPECT_EQ(error, automation::err::CantCreateObject);
}

// Joins the fixture with a parameter, so each control's row is checked as a test of its own on a
// new form.
class MainWindowControlTest : public MainWindowTest, public ::testing::WithParamInterface<ControlSpec> {};

TEST_P(MainWindowControlTest, HasItsDesignedSettings) { checkControl(*form, GetParam()); }

// The rows are read when googletest registers the tests from main(), after static initialization,
// so the vector defined in another source file is already filled. The last argument ends each
// test's name with the control's name, as in HasItsDesignedSettings/Combo1; names must therefore
// be unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Form1, MainWindowControlTest, ::testing::ValuesIn(kForm1Controls),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
