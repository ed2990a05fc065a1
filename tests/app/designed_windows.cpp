/*
 * Holds the expected name, class, place, sizing, text, font and look of the controls in the main
 * window and the splash window, as plain data. The tests look controls up by the names given here
 * and compare the live widgets with the entries. The main window's table also serves as the
 * expected order of creation, as the list of places that resizing must not change, and as the
 * source of one test for each control.
 */
#include "designed_windows.h"

namespace {

// Controls without a font of their own take the window's.
const FontSpec kWindowFont{"Arial", 8, false, false};

}  // namespace

// The sequence counts: it is compared with the window's children one by one, so a new control goes
// where the form creates it. Names also become test names, so they must be unique and hold only
// letters, digits and underscores. A twip is 1/1440 inch; at 96 dots an inch 15 of them make a
// pixel, so Combo1's 2415 by 315 is 161 by 21 pixels.
const std::vector<ControlSpec> kForm1Controls = {
    {"PicIcon", "forms::PictureBox", {6360, 600, 540, 540}, Sizing::FitsPicture, nullptr, {}, Look::Unchecked, {},
     {32, 32}},
    {"Combo1", "QComboBox", {2280, 2880, 2415, 315}, Sizing::Designed, "Sound File Type", {}, Look::Platform},
    {"MciMidi", "forms::ControlSite", {4800, 120, 2415, 375}},
    {"Filelist", "forms::FileListBox", {2280, 0, 2415, 2820}, Sizing::Designed, nullptr, {}, Look::Platform},
    {"DirList", "forms::DirListBox", {120, 0, 2055, 2340}, Sizing::Designed, nullptr, {}, Look::Platform},
    {"DrvList", "forms::DriveListBox", {120, 2400, 2055, 315}, Sizing::Designed, nullptr, {}, Look::Platform},
    {"CmdExit", "QPushButton", {120, 2760, 2055, 495}, Sizing::Designed, "Exit", kWindowFont, Look::Platform},
    {"Label4", "QLabel", {5040, 2640, 2175, 375}, Sizing::Designed, "Brelmark",
     FontSpec{"Architech", 15.75, true, true}, Look::RedOnBlack, Qt::AlignLeft},
    {"lbltottime", "QLabel", {5880, 1920, 735, 255}, Sizing::Designed, "0", kWindowFont, Look::Platform, Qt::AlignLeft},
    {"Label3", "QLabel", {4800, 1920, 855, 255}, Sizing::Designed, "Total Time:", kWindowFont, Look::Platform, Qt::AlignLeft},
    {"lbltime", "QLabel", {5880, 1560, 735, 255}, Sizing::Designed, "0", kWindowFont, Look::Platform, Qt::AlignLeft},
    {"Label2", "QLabel", {4800, 1560, 975, 255}, Sizing::Designed, "Current Time:", kWindowFont, Look::Platform,
     Qt::AlignLeft},
    {"lblfile", "QLabel", {4800, 1200, 2535, 255}, Sizing::Designed, "No File Loaded", kWindowFont, Look::Platform,
     Qt::AlignLeft},
    {"Label1", "QLabel", {4800, 720, 1215, 255}, Sizing::Designed, "Current File Info:", kWindowFont, Look::Platform,
     Qt::AlignLeft},
};


// Places count from the frame's corner, not the window's. The two right-aligned labels share a
// right edge: 4605 + 2430 and 5760 + 1275 both give 7035, inside the frame's width of 7380.
const std::vector<ControlSpec> kSplashFrameControls = {
    {"Picture1", "forms::PictureBox", {480, 1080, 1620, 2460}, Sizing::FitsPicture, nullptr, {}, Look::Unchecked,
     {}, {104, 160}},
    {"lblProductName", "QLabel", {2640, 1440, 4125, 765}, Sizing::FitsText, "Mellorin",
     FontSpec{"Arial", 32.25, true, false}, Look::RedOnBlack, Qt::AlignLeft},
    {"lblCompanyProduct", "QLabel", {2640, 840, 3120, 405}, Sizing::FitsText, "Brelmark",
     FontSpec{"Architech", 24, true, true}, Look::RedOnBlack, Qt::AlignLeft},
    {"lblPlatform", "QLabel", {4605, 2880, 2430, 360}, Sizing::FitsText, "For Windows 95",
     FontSpec{"Arial", 15.75, true, false}, Look::RedOnBlack, Qt::AlignRight},
    {"lblVersion", "QLabel", {5760, 2520, 1275, 285}, Sizing::FitsText, "Version 1.0",
     FontSpec{"Arial", 12, true, false}, Look::RedOnBlack, Qt::AlignRight},
};

// Kept apart from the table above because it is the parent of those controls and is placed in the
// window itself.
const ControlSpec kSplashMainFrame = {"fraMainFrame", "QGroupBox", {120, 0, 7380, 4590}, Sizing::Designed, "", {},
                                Look::RedOnBlack};

