// The browser's event procedures: the drive list feeds the directory list, which feeds the file
// list; the type chooser sets which files the file list shows.

#include <QComboBox>

#include "automation/runtime_error.h"
#include "browser/file_types.h"
#include "forms/lists.h"
#include "shell/main_window.h"

void Form1::DrvList_Change()
{
    try {
        // Moves to the drive's current directory and raises DirList_Change.
        DirList->setPath(DrvList->drive());
    } catch (const automation::RuntimeError&) {
        // The drive cannot be read: keep the drive list on the drive still shown.
        DrvList->setDrive(DirList->path());
        throw;
    }
}

void Form1::DirList_Change() { Filelist->setPath(DirList->path()); }

void Form1::Combo1_Click()
{
    const int index = Combo1->currentIndex();
    if (index < 0 || index >= static_cast<int>(kSoundFileTypes.size())) return;
    Filelist->setPattern(std::string(kSoundFileTypes[static_cast<std::size_t>(index)].pattern));
}
