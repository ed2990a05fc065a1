// Playing from the file list: Enter and a double-click play the selected file from its start;
// Space, Ctrl+P and the play media key play or pause; while a file plays, the file chosen next
// plays from its start too, once the selection has rested on it.
//
// A file is played only while the list's selection is on it: the wait for the selection to
// rest, and the wait for a file to open (Filelist_Click runs when the control has answered), are
// each for one path, dropped when the user has chosen another by then.

#include <QTimer>

#include "forms/answer_wait.h"
#include "forms/control_site.h"
#include "playback/media_control.h"
#include "shell/main_window.h"

namespace {

void playFromStart(MediaControl& media)
{
    if (media.position() != 0) media.seek(0);
    media.play();
}

}  // namespace

bool Form1::playWanted()
{
    return previewRest_->isActive() || !playWhenOpen_.empty() || MediaControl(*MciMidi).mode() == mci::Mode::Playing;
}

void Form1::chooseSelectedFile()
{
    const bool preview = playWanted();
    previewRest_->stop();
    playWhenOpen_.clear();
    openSelectedFile();
    previewFile_ = selectedFile();
    if (preview && !previewFile_.empty()) previewRest_->start();
}

void Form1::previewRested()
{
    if (!previewFile_.empty() && previewFile_ == selectedFile()) playSelectedFile();
}

void Form1::playSelectedFile()
{
    // Asked for now: the rest would only start it again.
    previewRest_->stop();
    const std::string path = selectedFile();
    if (path.empty()) return;
    MediaControl media(*MciMidi);
    // The file being opened (again, after a click on it) plays once it is.
    if (fileWait_->waitingFor() == path) {
        playWhenOpen_ = path;
        return;
    }
    if (media.fileName() == path) {
        playFromStart(media);
        return;
    }
    // One whose open failed is asked for again, and reported again if it fails again.
    playWhenOpen_ = path;
    openSelectedFile();
}

void Form1::playOrPause()
{
    MediaControl media(*MciMidi);
    if (playWanted()) {
        previewRest_->stop();
        playWhenOpen_.clear();
        media.pause();  // nothing unless it plays
        return;
    }
    const std::string path = selectedFile();
    if (!path.empty() && (fileWait_->waitingFor() == path || media.fileName() != path)) {
        playSelectedFile();
        return;
    }
    media.play();  // from where it stands; nothing while no file is open
}
