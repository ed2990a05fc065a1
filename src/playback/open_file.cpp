// Opening the file the user clicked, and showing what the media control opened.
//
// The file is opened on the control's worker, never on the UI thread: a click asks the control
// to prepare the file, and Filelist_Click runs when the control answers, so that it finds the
// file open and reads the control in its own order without waiting. While no answer has come,
// the window gives feedback (forms/answer_wait.h) and the user may choose another file, which
// replaces the one waited for; an answer for a file the user is no longer on is dropped.

#include <utility>

#include <QLabel>

#include "automation/variant.h"
#include "forms/answer_wait.h"
#include "forms/control_site.h"
#include "forms/lists.h"
#include "forms/path_label.h"
#include "playback/full_path.h"
#include "playback/media_control.h"
#include "shell/main_window.h"

std::string Form1::selectedFile() const
{
    // A Ctrl-click that takes the selection away leaves no file: the folder alone is no file.
    const std::string fileName = Filelist->fileName();
    return fileName.empty() ? std::string() : fullPath(Filelist->path(), fileName);
}

void Form1::openSelectedFile()
{
    const std::string path = selectedFile();
    // With no file selected the control keeps what it has, and nothing is waited for.
    if (path.empty()) return;
    // The user's choice replaces a file the desktop handed over.
    handedOver_ = {};
    prepareInMediaControl(path);
}

void Form1::prepareInMediaControl(const std::string& path)
{
    // Before asking, as the answer may come at any time from then on.
    fileWait_->start(path);
    try {
        MediaControl(*MciMidi).prepareFileName(path);
    } catch (...) {
        fileWait_->stop();
        throw;
    }
}

void Form1::MciMidi_Prepared(const std::string& path)
{
    // Always the file asked for last: the control drops the answers of those before.
    if (path == fileWait_->waitingFor()) fileWait_->stop();
    if (handedOver_.opening && path == handedOver_.path) {
        handedOver_.opening = false;
        const bool play = std::exchange(handedOver_.play, false);
        openInMediaControl(handedOver_.folder, handedOver_.name);
        if (play) MediaControl(*MciMidi).play();
        return;
    }
    if (path != selectedFile()) {
        // The user has gone elsewhere meanwhile: the control lets the file go.
        MediaControl(*MciMidi).prepareFileName("");
        return;
    }
    // Asked for while it was being opened (src/playback/play_from_list.cpp); a file that fails
    // to open plays nothing.
    const bool play = std::exchange(playWhenOpen_, std::string()) == path;
    Filelist_Click();
    if (play) {
        MediaControl media(*MciMidi);
        media.play();  // at its start, as it has just opened
    }
}

void Form1::Filelist_Click()
{
    const std::string fileName = Filelist->fileName();
    if (fileName.empty()) return;
    openInMediaControl(Filelist->path(), fileName);
}

void Form1::openInMediaControl(const std::string& directory, const std::string& fileName)
{
    MediaControl media(*MciMidi);
    const std::string path = fullPath(directory, fileName);
    // A file the control cannot open throws here and leaves every display on the file still open.
    media.setFileName(path);
    lblfile->setText(QString::fromStdString(path));
    media.setToolTipText(media.fileName());
    lbltottime->setText(QString::fromStdString(automation::numberText(media.length() / 1000.0)));
}
