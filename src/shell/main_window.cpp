#include "shell/main_window.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QIcon>
#include <QLabel>
#include <QPushButton>

#include "forms/control_site.h"
#include "forms/error_boundary.h"
#include "forms/lists.h"
#include "forms/picture.h"
#include "forms/twips.h"
#include "playback/media_control.h"
#include "shell/look.h"
#include "shell/stored_art.h"

using forms::twipsRect;

namespace {

// A label in the platform's look unless the caller gives it colours.
QLabel* formLabel(QWidget* parent, const char* name, const char* caption, QRect place)
{
    auto* label = new QLabel(QString::fromUtf8(caption), parent);
    label->setObjectName(QString::fromUtf8(name));
    label->setGeometry(place);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    usePlatformLook(label);
    return label;
}

template <typename Control>
Control* place(Control* control, const char* name, QRect where)
{
    control->setObjectName(QString::fromUtf8(name));
    control->setGeometry(where);
    usePlatformLook(control);
    return control;
}

}  // namespace

Form1::Form1(std::shared_ptr<const fs::DriveTable> drives)
    : QWidget(nullptr, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                           Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Brelmark Mellorin 1.0"));
    setWindowIcon(QIcon(storedPicture(QStringLiteral(":/icon.ico"))));
    move(forms::twipsToPixels(2250), forms::twipsToPixels(2610));
    resize(forms::twipsSize(7395, 3360));
    setColours(this, kDesignRed, kDesignBlack);
    // The font of every control not designed with one of its own: the designed boxes fit its
    // text, where the desktop's font may be too wide for them.
    setFont(designFont(QStringLiteral("Arial"), 8, false));

    // The picture box shows the black window through it, as the speaker pictures are drawn on black.
    PicIcon = new forms::PictureBox(this);
    PicIcon->setObjectName(QStringLiteral("PicIcon"));
    PicIcon->setGeometry(twipsRect(6360, 600, 540, 540));
    PicIcon->setAutoSize(true);
    PicIcon->setPicture(storedPicture(QStringLiteral(":/speaker.bmp")));
    PicIcon->setAccessibleName(QStringLiteral("Speaker"));

    Combo1 = place(new QComboBox(this), "Combo1", twipsRect(2280, 2880, 2415, 315));
    Combo1->setEditable(true);
    // Typing in the text part chooses nothing and adds nothing.
    Combo1->setInsertPolicy(QComboBox::NoInsert);
    Combo1->addItems({QStringLiteral("*.wav  (Wav Files)"), QStringLiteral("*.mid  (MIDI Music Files)"),
                      QStringLiteral("*.au  (Sound Files)"), QStringLiteral("All Sound Files")});
    Combo1->setCurrentIndex(-1);
    Combo1->setEditText(QStringLiteral("Sound File Type"));
    Combo1->setAccessibleName(QStringLiteral("Sound File Type"));

    MciMidi = new forms::ControlSite("Lorrowin.MCIWnd", this);
    MciMidi->setObjectName(QStringLiteral("MciMidi"));
    MciMidi->setGeometry(twipsRect(4800, 120, 2415, 375));
    MciMidi->setAccessibleName(QStringLiteral("Media control"));

    Filelist = place(new forms::FileListBox(this, drives), "Filelist", twipsRect(2280, 0, 2415, 2820));
    // An extension no sound file has: the list stays empty until a file type is chosen.
    Filelist->setPattern("*.mmmmmkjkbhbhbhlbhl");
    DirList = place(new forms::DirListBox(this, drives), "DirList", twipsRect(120, 0, 2055, 2340));
    DrvList = place(new forms::DriveListBox(this, drives), "DrvList", twipsRect(120, 2400, 2055, 315));

    CmdExit = place(new QPushButton(QStringLiteral("Exit"), this), "CmdExit", twipsRect(120, 2760, 2055, 495));
    CmdExit->setAccessibleName(QStringLiteral("Exit"));

    Label4 = new QLabel(QStringLiteral("Brelmark"), this);
    Label4->setObjectName(QStringLiteral("Label4"));
    Label4->setGeometry(twipsRect(5040, 2640, 2175, 375));
    Label4->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Label4->setFont(designFont(QStringLiteral("Architech"), 15.75, true, true));
    setColours(Label4, kDesignRed, kDesignBlack);

    lbltottime = formLabel(this, "lbltottime", "0", twipsRect(5880, 1920, 735, 255));
    lbltottime->setAccessibleName(QStringLiteral("Total time"));
    Label3 = formLabel(this, "Label3", "Total Time:", twipsRect(4800, 1920, 855, 255));
    lbltime = formLabel(this, "lbltime", "0", twipsRect(5880, 1560, 735, 255));
    lbltime->setAccessibleName(QStringLiteral("Current time"));
    Label2 = formLabel(this, "Label2", "Current Time:", twipsRect(4800, 1560, 975, 255));
    lblfile = formLabel(this, "lblfile", "No File Loaded", twipsRect(4800, 1200, 2535, 255));
    lblfile->setAccessibleName(QStringLiteral("Current file"));
    Label1 = formLabel(this, "Label1", "Current File Info:", twipsRect(4800, 720, 1215, 255));

    wireEvents();
    Form_Load();
}

Form1::~Form1()
{
    // Nothing the controls do while they go away may reach an event procedure.
    ending_ = true;
    delete MciMidi;
    for (QObject* child : findChildren<QObject*>()) disconnect(child, nullptr, this, nullptr);
}

template <typename Sender, typename Signal>
void Form1::on(Sender* sender, Signal signal, void (Form1::*procedure)())
{
    connect(sender, signal, this, [this, procedure] {
        if (!ending_) forms::runEventProcedure([&] { (this->*procedure)(); });
    });
}

void Form1::wireEvents()
{
    on(CmdExit, &QPushButton::clicked, &Form1::CmdExit_Click);
    on(DrvList, &forms::DriveListBox::changed, &Form1::DrvList_Change);
    on(DirList, &forms::DirListBox::changed, &Form1::DirList_Change);
    on(Combo1, &QComboBox::activated, &Form1::Combo1_Click);
    on(Filelist, &forms::FileListBox::clicked, &Form1::Filelist_Click);
    // The site already runs the handler inside the error boundary.
    MciMidi->onEvent(MediaControl::kPositionChangeEvent, [this](std::span<const automation::Variant>) {
        if (!ending_) MciMidi_PositionChange();
    });
}

void Form1::end()
{
    ending_ = true;
    delete MciMidi;
    MciMidi = nullptr;
    QCoreApplication::exit(0);
}

void Form1::Form_Load()
{
    DirList->setPath(DrvList->drive());
    Filelist->setPath(DirList->path());
}

void Form1::CmdExit_Click() { end(); }

void Form1::closeEvent(QCloseEvent* event)
{
    event->accept();
    end();
}
