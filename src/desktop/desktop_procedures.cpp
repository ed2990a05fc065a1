// The main window's ways in from the desktop: a file to open (an argument, a second launch, a
// drop, an MPRIS client), the end of the program, and dragging file list rows out. Each goes
// through the event procedures in the order a user's choices and clicks would run them.

#include <QApplication>
#include <QComboBox>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QUrl>

#include "automation/runtime_error.h"
#include "browser/file_types.h"
#include "desktop/handed_file.h"
#include "forms/answer_wait.h"
#include "forms/control_site.h"
#include "forms/error_boundary.h"
#include "forms/lists.h"
#include "hostfs/drives.h"
#include "hostfs/listing.h"
#include "playback/full_path.h"
#include "shell/main_window.h"

namespace {

// The first item of the type chooser whose pattern lists the file, or -1.
int typeListing(const std::string& fileName)
{
    for (std::size_t index = 0; index < kSoundFileTypes.size(); ++index)
        if (hostfs::matchesPattern(fileName, kSoundFileTypes[index].pattern)) return static_cast<int>(index);
    return -1;
}

// The one URI a drag carries, its bytes as they are, or nothing: several, or none, are not
// taken. Lines of a text/uri-list end in CR LF; those starting with # are comments.
std::optional<std::string> droppedUri(const QMimeData& data)
{
    std::optional<std::string> uri;
    for (QByteArray line : data.data(QStringLiteral("text/uri-list")).split('\n')) {
        if (line.endsWith('\r')) line.chop(1);
        if (line.isEmpty() || line.startsWith('#')) continue;
        if (uri) return std::nullopt;
        uri = line.toStdString();
    }
    return uri;
}

// Whether a drag carries one file: URI; what it names is read when it is dropped.
bool carriesOneFile(const QMimeData* data)
{
    try {
        const std::optional<std::string> uri = data ? droppedUri(*data) : std::nullopt;
        return uri && QByteArray::fromStdString(uri->substr(0, 5)).toLower() == "file:";
    } catch (...) {
        return false;  // a drag's data that cannot be read is not taken
    }
}

}  // namespace

void Form1::openFromDesktop(const std::filesystem::path& hostFile, bool play)
{
    if (ending_) return;
    static const char procedure = 0;
    forms::runEventProcedure(&procedure, [&] {
        handedOver_ = {};
        const std::string path = hostfs::hostDrives().toDrivePath(hostFile);
        const std::size_t cut = path.rfind('\\');
        const std::string name = path.substr(cut + 1);
        // A root keeps its backslash: "c:\".
        const std::string folder = path.substr(0, path[cut - 1] == ':' ? cut + 1 : cut);

        // The drive, as the user chooses it; then the folder, which raises DirList_Change; then
        // the first type that lists the file. A folder slow to answer shows later.
        DrvList->setDrive(path);
        DrvList_Change();
        DirList->setPath(folder);
        const int type = typeListing(name);
        if (type >= 0) {
            Combo1->setCurrentIndex(type);
            Combo1_Click();
        }

        // Before asking, as the answer may come at any time from then on.
        handedOver_ = {path, folder, name, true, play, type >= 0};
        try {
            prepareInMediaControl(path);
        } catch (...) {
            handedOver_ = {};
            throw;
        }
        selectHandedOver();
    });
}

void Form1::selectHandedOver()
{
    if (!handedOver_.selecting || !Filelist->listedWhole() || Filelist->path() != handedOver_.folder) return;
    // Listed at last, or not there to list (gone meanwhile, or no regular file): either way the
    // wait ends here.
    handedOver_.selecting = false;
    Filelist->selectName(handedOver_.name);
}

void Form1::exitFromDesktop()
{
    static const char procedure = 0;
    if (!ending_) forms::runEventProcedure(&procedure, [&] { CmdExit_Click(); });
}

forms::ControlSite* Form1::mediaControl() { return ending_ ? nullptr : MciMidi; }

void Form1::takeDragAndDrop()
{
    setAcceptDrops(true);
    Filelist->viewport()->installEventFilter(this);
}

void Form1::dragEnterEvent(QDragEnterEvent* event)
{
    if (carriesOneFile(event->mimeData())) event->acceptProposedAction();
}

void Form1::dropEvent(QDropEvent* event)
{
    if (ending_ || !carriesOneFile(event->mimeData())) return;
    event->acceptProposedAction();
    // The user's own act: a URI that names no file here is reported, as a click's error is.
    std::optional<std::filesystem::path> file;
    static const char procedure = 0;
    forms::runEventProcedure(&procedure, [&] { file = desktop::handedUri(*droppedUri(*event->mimeData())); });
    if (file) openFromDesktop(*file);
}

bool Form1::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != Filelist->viewport() || ending_) return QWidget::eventFilter(watched, event);
    if (event->type() == QEvent::MouseButtonPress) {
        auto* press = static_cast<QMouseEvent*>(event);
        if (press->button() == Qt::LeftButton) dragFrom_ = press->position().toPoint();
        return false;
    }
    if (event->type() != QEvent::MouseMove) return false;
    auto* move = static_cast<QMouseEvent*>(event);
    if (!(move->buttons() & Qt::LeftButton) ||
        (move->position().toPoint() - dragFrom_).manhattanLength() < QApplication::startDragDistance())
        return false;
    // The press selected the row; its release never comes, so the drag opens nothing.
    const QListWidgetItem* row = Filelist->itemAt(dragFrom_);
    const std::string name = Filelist->fileName();
    if (!row || name.empty()) return false;
    std::filesystem::path host;
    static const char procedure = 0;
    if (!forms::runEventProcedure(&procedure,
                                  [&] { host = hostfs::hostDrives().toHostPath(fullPath(Filelist->path(), name)); }))
        return true;
    auto* data = new QMimeData;
    // By its bytes, so that a name that is no UTF-8 names its own file to whoever takes it.
    data->setUrls({QUrl(desktop::fileUri(host))});
    auto* drag = new QDrag(Filelist);
    drag->setMimeData(data);
    drag->exec(Qt::CopyAction);
    return true;
}
