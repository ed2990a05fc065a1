#include "shell/main_window.h"

#include <variant>

#include <QCloseEvent>
#include <QComboBox>
#include <QApplication>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>
#include <QTimer>

#include "browser/file_types.h"
#include "forms/answer_wait.h"
#include "forms/control_site.h"
#include "forms/error_boundary.h"
#include "forms/focus_ring.h"
#include "forms/lists.h"
#include "forms/look.h"
#include "forms/path_label.h"
#include "forms/picture.h"
#include "forms/twips.h"
#include "forms/window_role.h"
#include "mci/contract.h"
#include "playback/media_control.h"
#include "shell/ending.h"
#include "shell/look.h"
#include "shell/stored_art.h"

namespace {

enum class Look {
    Platform,  // as the platform draws that kind of control, opaque on the black window
    Brand,     // the maker's name: red Architech on black
    Clear,     // nothing of its own: the black window shows through, as the speaker is drawn on black
};

// The designed settings of one kind of control: its creation and what its caption means.
template <typename Control>
Control* createControl(QWidget* parent)
{
    if constexpr (std::is_same_v<Control, forms::ControlSite>)
        return new forms::ControlSite(mci::kClassName, parent);
    else
        return new Control(parent);
}

void setUp(QLabel* label, const QString& caption)
{
    // Labels show what the control reports and names from outside: never read as markup.
    label->setTextFormat(Qt::PlainText);
    label->setText(caption);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
}

void setUp(QPushButton* button, const QString& caption)
{
    button->setText(caption);
    // Enter presses the focused button, as Space does, as on the desktop the program comes from.
    button->setAutoDefault(true);
}

void setUp(QComboBox* combo, const QString& caption)
{
    combo->setEditable(true);
    // Typing in the text part chooses nothing and adds nothing.
    combo->setInsertPolicy(QComboBox::NoInsert);
    for (const SoundFileType& type : kSoundFileTypes)
        combo->addItem(QString::fromUtf8(type.item.data(), static_cast<qsizetype>(type.item.size())));
    combo->setCurrentIndex(-1);
    combo->setEditText(caption);
}

void setUp(forms::PictureBox* picture, const QString&)
{
    picture->setAutoSize(true);
    picture->setPicture(storedPicture(QStringLiteral(":/speaker.bmp")));
}

void setUp(forms::FileListBox* files, const QString&)
{
    // The list stays empty until a file type is chosen.
    files->setPattern(std::string(kNoSoundFilePattern));
}

// The drive list is a combo box of its own making.
void setUp(forms::DriveListBox*, const QString&) {}

void setUp(QWidget*, const QString&) {}

void applyLook(QWidget* control, Look look)
{
    switch (look) {
    case Look::Platform: forms::usePlatformLook(control); break;
    case Look::Brand:
        control->setFont(designFont(QStringLiteral("Architech"), 15.75, true, true));
        setColours(control, kDesignRed, kDesignBlack);
        break;
    case Look::Clear: break;
    }
}

}  // namespace

Form1::Form1()
    : QWidget(nullptr, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint |
                           Qt::WindowCloseButtonHint)
{
    forms::presentWindowsAsWindows();
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Brelmark Mellorin 1.0"));
    setWindowIcon(QIcon(storedPicture(QStringLiteral(":/icon.ico"))));
    const int dpi = forms::logicalDpi(*this);
    resize(forms::twipsSize(7395, 3360, dpi));
    forms::placeWindow(*this, QPoint(forms::twipsToPixels(2250, dpi), forms::twipsToPixels(2610, dpi)));
    setColours(this, kDesignRed, kDesignBlack);
    // The font of every control not designed with one of its own: the designed boxes fit its
    // text, where the desktop's font may be too wide for them.
    setFont(designFont(QStringLiteral("Arial"), 8, false));

    createControls();
    describeDisplays();
    new forms::FocusRing(this);

    wireEvents();
    Form_Load();
}

void Form1::createControls()
{
    using Control =
        std::variant<forms::PictureBox * Form1::*, QComboBox * Form1::*, forms::ControlSite * Form1::*,
                     forms::FileListBox * Form1::*, forms::DirListBox * Form1::*, forms::DriveListBox * Form1::*,
                     QPushButton * Form1::*, QLabel * Form1::*, forms::PathLabel * Form1::*>;
    struct Design {
        const char* name;
        Control control;  // the member that holds it, which gives its kind
        QRect twips;      // left, top, width, height
        const char* caption;
        Look look;
    };
    // In the order of creation, which is also the order the Tab key goes through them.
    const Design designs[] = {
        {"PicIcon", &Form1::PicIcon, {6360, 600, 540, 540}, "", Look::Clear},
        {"Combo1", &Form1::Combo1, {2280, 2880, 2415, 315}, "Sound File Type", Look::Platform},
        {"MciMidi", &Form1::MciMidi, {4800, 120, 2415, 375}, "", Look::Clear},
        {"Filelist", &Form1::Filelist, {2280, 0, 2415, 2820}, "", Look::Platform},
        {"DirList", &Form1::DirList, {120, 0, 2055, 2340}, "", Look::Platform},
        {"DrvList", &Form1::DrvList, {120, 2400, 2055, 315}, "", Look::Platform},
        {"CmdExit", &Form1::CmdExit, {120, 2760, 2055, 495}, "Exit", Look::Platform},
        {"Label4", &Form1::Label4, {5040, 2640, 2175, 375}, "Brelmark", Look::Brand},
        {"lbltottime", &Form1::lbltottime, {5880, 1920, 735, 255}, "0", Look::Platform},
        {"Label3", &Form1::Label3, {4800, 1920, 855, 255}, "Total Time:", Look::Platform},
        {"lbltime", &Form1::lbltime, {5880, 1560, 735, 255}, "0", Look::Platform},
        {"Label2", &Form1::Label2, {4800, 1560, 975, 255}, "Current Time:", Look::Platform},
        {"lblfile", &Form1::lblfile, {4800, 1200, 2535, 255}, "No File Loaded", Look::Platform},
        {"Label1", &Form1::Label1, {4800, 720, 1215, 255}, "Current File Info:", Look::Platform},
    };
    const int dpi = forms::logicalDpi(*this);
    for (const Design& design : designs) {
        std::visit(
            [&](auto member) {
                using Kind = std::remove_pointer_t<std::remove_reference_t<decltype(this->*member)>>;
                Kind* control = createControl<Kind>(this);
                this->*member = control;
                control->setObjectName(QString::fromUtf8(design.name));
                control->setGeometry(forms::twipsRect(design.twips, dpi));
                // After the place: a picture box sizes itself to its picture from its designed corner.
                setUp(control, QString::fromUtf8(design.caption));
                applyLook(control, design.look);
            },
            design.control);
    }
}

void Form1::describeDisplays()
{
    PicIcon->setAccessibleName(QStringLiteral("Speaker"));
    PicIcon->setAccessibleDescription(QStringLiteral("Idle"));
    Combo1->setAccessibleName(QStringLiteral("Sound File Type"));
    MciMidi->setAccessibleName(QStringLiteral("Media control"));
    // The captions are the labels of the displays beside them; the displays' names stay their
    // texts, as for every other label.
    Label1->setBuddy(lblfile);
    Label2->setBuddy(lbltime);
    Label3->setBuddy(lbltottime);
    lblfile->setAccessibleDescription(QStringLiteral("The loaded file"));
    lbltime->setAccessibleDescription(QStringLiteral("Current time in seconds"));
    lbltottime->setAccessibleDescription(QStringLiteral("Total time in seconds"));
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
        // The connection's own copy of procedure stays in one place: the error boundary knows the
        // procedure by its address.
        if (!ending_) forms::runEventProcedure(&procedure, [&] { (this->*procedure)(); });
    });
}

void Form1::wireEvents()
{
    on(CmdExit, &QPushButton::clicked, &Form1::CmdExit_Click);
    on(DrvList, &forms::DriveListBox::changed, &Form1::DrvList_Change);
    on(DirList, &forms::DirListBox::changed, &Form1::DirList_Change);
    // A drive whose folder failed after DrvList_Change had returned: as DrvList_Change does for
    // one that fails at once, the drive list goes back to the drive the directory list shows.
    connect(DirList, &forms::DirListBox::failed, this, [this] {
        if (!ending_) forms::runEventProcedure(DrvList, [&] { DrvList->setDrive(DirList->path()); });
    });
    on(Combo1, &QComboBox::activated, &Form1::Combo1_Click);
    on(Filelist, &forms::FileListBox::clicked, &Form1::chooseSelectedFile);
    on(Filelist, &forms::FileListBox::playRequested, &Form1::playSelectedFile);
    on(Filelist, &forms::FileListBox::playPauseRequested, &Form1::playOrPause);
    fileWait_ = new forms::AnswerWait(Filelist, QStringLiteral("fileOpen"), [this](const std::string& path) {
        return !ending_ && (path == selectedFile() || (handedOver_.opening && path == handedOver_.path));
    });
    connect(Filelist, &forms::FileListBox::listed, this, [this] {
        if (!ending_) forms::runEventProcedure(Filelist, [&] { selectHandedOver(); });
    });
    previewRest_ = new QTimer(Filelist);
    previewRest_->setObjectName(QStringLiteral("previewRestTimer"));
    previewRest_->setSingleShot(true);
    previewRest_->setInterval(kPreviewRestMs);
    on(previewRest_, &QTimer::timeout, &Form1::previewRested);
    // Wherever focus is in the window; the play key is the one keyboards mark play/pause.
    for (const QKeySequence& keys : {QKeySequence(Qt::CTRL | Qt::Key_P), QKeySequence(Qt::Key_MediaPlay),
                                     QKeySequence(Qt::Key_MediaTogglePlayPause)})
        on(new QShortcut(keys, this), &QShortcut::activated, &Form1::playOrPause);
    // The site already runs the handlers inside the error boundary.
    MciMidi->onEvent(mci::event::PositionChange, [this](std::span<const automation::Variant>) {
        if (!ending_) MciMidi_PositionChange();
    });
    MciMidi->onEvent(mci::event::Prepared, [this](std::span<const automation::Variant> args) {
        if (!ending_ && !args.empty()) MciMidi_Prepared(automation::toText(args.front()));
    });
}

void Form1::end()
{
    // Whatever the media control or a folder read waits on, the program is gone in time.
    shell::beginEnding(0);
    ending_ = true;
    // A report open (a client's Quit or a signal ends the program under it) may have been raised
    // from inside one of the control's events, with the control on the stack beneath it: then
    // the control goes with the window, once the event loops have unwound.
    if (!QApplication::activeModalWidget()) {
        delete MciMidi;
        MciMidi = nullptr;
    }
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
