#pragma once
// Form1: the program's one working window: the file browser, the media control, the labels for
// the loaded file and the times, the speaker picture and the Exit button.
//
// Event procedures are member functions named after the control and the event; the browser's
// are defined in src/browser, playback's in src/playback. wireEvents() connects them all, each
// through on(), which runs it inside the error boundary and not at all once the program ends.
// UI thread only.

#include <filesystem>
#include <string>

#include <QPoint>
#include <QWidget>

class QComboBox;
class QLabel;
class QPushButton;
class QTimer;
namespace forms {
class AnswerWait;
class ControlSite;
class DirListBox;
class DriveListBox;
class FileListBox;
class PathLabel;
class PictureBox;
}  // namespace forms

class Form1 : public QWidget {
    Q_OBJECT
public:
    // Loads the window: creates it hidden with its controls and runs Form_Load. Error 429 when
    // the media control cannot be created; an error of Form_Load passes on. A loaded window
    // belongs to the forms run time, which deletes the windows left when the program ends.
    // The lists show the drives of the process's one table (hostfs::hostDrives()), which the
    // media control and the MPRIS player read too. Places follow the screen's logical DPI
    // (forms/twips.h); the window keeps its designed place where it fits on the screen and moves
    // the least that puts it wholly there where it does not.
    Form1();
    ~Form1() override;

    // The desktop's ways in (src/desktop), each through the event procedures as the user's own
    // choices and clicks go, so that every display follows as it would.
    // Opens that very file, as a click opens one: on the control's worker, then Filelist_Click's
    // steps from the full path on when the control has answered, and plays it then where asked.
    // The lists show its drive and folder and the first type that lists it, and select it once
    // its folder has been listed: what a list shows meanwhile never decides which file opens.
    // An error is reported as a click's is and abandons the rest; a failed open plays nothing.
    void openFromDesktop(const std::filesystem::path& hostFile, bool play = false);
    // Ends the program as the Exit button does.
    void exitFromDesktop();
    // nullptr once the program ends.
    forms::ControlSite* mediaControl();
    // From now on file list rows can be dragged out as file URLs, and a file dropped on the
    // window is opened as by openFromDesktop.
    void takeDragAndDrop();

protected:
    // Closing the window ends the program: no other window remains by then.
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    // Starts dragging a file list row out (src/desktop).
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Creates every control at its designed place, in the designed order.
    void createControls();
    // What a screen reader says of the displays: each label's name is its text, the caption
    // beside it is its label, and the speaker says whether it plays.
    void describeDisplays();
    void wireEvents();
    // Runs procedure whenever sender emits signal.
    template <typename Sender, typename Signal>
    void on(Sender* sender, Signal signal, void (Form1::*procedure)());
    // Ends the program with status 0: no further event procedure runs, playback stops now (under
    // an open report, as the window unloads a moment later).
    void end();

    void Form_Load();
    void CmdExit_Click();

    // Browser (src/browser)
    void DrvList_Change();
    void DirList_Change();
    void Combo1_Click();

    // Playback (src/playback)
    // The user selected a file: the control opens it on a worker, and Filelist_Click runs when
    // it has answered (MciMidi_Prepared), if the user is still on that file.
    void openSelectedFile();
    // Asks the control to open path on its worker, the window waiting for its answer
    // (fileWait_); an error of the asking stops the wait and passes on.
    void prepareInMediaControl(const std::string& path);
    void MciMidi_Prepared(const std::string& path);
    // The selected file's full path; "" when none is selected.
    std::string selectedFile() const;
    void Filelist_Click();
    // Filelist_Click's steps from the full path on.
    void openInMediaControl(const std::string& directory, const std::string& fileName);
    void MciMidi_PositionChange();
    void imganim();

    // Playing from the file list (src/playback/play_from_list.cpp).
    // The user chose the selected file (click, arrow keys, type-ahead): it opens, and where play
    // is going on or wanted it plays from its start once the selection has rested on it for
    // kPreviewRestMs (previewRestTimer), so that a held arrow key starts no stream of plays.
    void chooseSelectedFile();
    void previewRested();
    // Enter or a double-click: the selected file plays from its start, at once where it is
    // open, else once it is.
    void playSelectedFile();
    // Space, Ctrl+P, the play media key: what plays or is about to pauses; otherwise the
    // selected file plays, from where it stands if it is the one open.
    void playOrPause();
    // Whether play goes on, or is wanted for the file being chosen or opened.
    bool playWanted();

    // Selects the file handed over in the file list, if the list shows its folder by now
    // (src/desktop).
    void selectHandedOver();

    static constexpr int kPreviewRestMs = 150;

    forms::PictureBox* PicIcon = nullptr;
    QComboBox* Combo1 = nullptr;
    forms::ControlSite* MciMidi = nullptr;
    forms::FileListBox* Filelist = nullptr;
    forms::DirListBox* DirList = nullptr;
    forms::DriveListBox* DrvList = nullptr;
    QPushButton* CmdExit = nullptr;
    QLabel* Label4 = nullptr;
    QLabel* lbltottime = nullptr;
    QLabel* Label3 = nullptr;
    QLabel* lbltime = nullptr;
    QLabel* Label2 = nullptr;
    forms::PathLabel* lblfile = nullptr;
    QLabel* Label1 = nullptr;

    forms::AnswerWait* fileWait_ = nullptr;  // for the file the control opens
    QTimer* previewRest_ = nullptr;          // single shot: the selection rests on previewFile_
    std::string previewFile_;
    std::string playWhenOpen_;  // the file to play from its start once Filelist_Click has opened it
    // The file the desktop handed over, in drive form, while the control opens it or the file
    // list has yet to show it; the user's choice of another file ends both.
    struct HandedOver {
        std::string path;
        std::string folder;
        std::string name;  // its bytes as the host has them
        bool opening = false;
        bool play = false;
        bool selecting = false;
    };
    HandedOver handedOver_;
    bool ending_ = false;
    QPoint dragFrom_;  // where the button went down on the file list, in its viewport
};
