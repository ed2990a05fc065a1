// Opening the file the user clicked, and showing what the media control opened.

#include <QLabel>

#include "automation/variant.h"
#include "forms/control_site.h"
#include "forms/lists.h"
#include "forms/path_label.h"
#include "playback/full_path.h"
#include "playback/media_control.h"
#include "shell/main_window.h"

void Form1::Filelist_Click()
{
    // A Ctrl-click that takes the selection away leaves no file: the folder alone is no file to
    // open, and the control keeps what it has.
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
