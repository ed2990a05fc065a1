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
#include "forms/answer_wait.h"
#include "forms/control_site.h"
#include "forms/error_boundary.h"
#include "forms/lists.h"
#include "hostfs/listing.h"
#include "playback/full_path.h"
#include "playback/media_control.h"
#include "shell/main_window.h"

namespace {

// The first item of the type chooser whose pattern lists the file, or -1.
int typeListing(const std::string& fileName)
{
    for (std::size_t index = 0; index < kSoundFileTypes.size(); ++index)
        if (hostfs::matchesPattern(fileName, kSoundFileTypes[index].pattern)) return static_cast<int>(index);
    return -1;
}

// The one local file a drag carries, or nothing: several files, or anything else, are not taken.
std::optional<std::filesystem::path> droppedFile(const QMimeData& data)
{
    const QList<QUrl> urls = data.urls();
    if (urls.size() != 1 || !urls.front().isLocalFile()) return std::nullopt;
    return std::filesystem::path(urls.front().toLocalFile().toStdString());
}

}  // namespace

void Form1::openFromDesktop(const std::filesystem::path& hostFile, bool play)
{
    if (ending_) return;
    static const char procedure = 0;
    forms::runEventProcedure(&procedure, [&] {
        handedOver_ = {};
        const std::string path = DrvList->table().toDrivePath(hostFile);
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
        fileWait_->start(path);
        try {
            MediaControl(*MciMidi).prepareFileName(path);
        } catch (...) {
            handedOver_ = {};
            fileWait_->stop();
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
    if (event->mimeData() && droppedFile(*event->mimeData())) event->acceptProposedAction();
}

void Form1::dropEvent(QDropEvent* event)
{
    const auto file = event->mimeData() ? droppedFile(*event->mimeData()) : std::nullopt;
    if (!file) return;
    event->acceptProposedAction();
    openFromDesktop(*file);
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
    if (!forms::runEventProcedure(&procedure, [&] { host = DrvList->table().toHostPath(fullPath(Filelist->path(), name)); }))
        return true;
    auto* data = new QMimeData;
    data->setUrls({QUrl::fromLocalFile(QString::fromStdString(host.string()))});
    auto* drag = new QDrag(Filelist);
    drag->setMimeData(data);
    drag->exec(Qt::CopyAction);
    return true;
}
