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
#include "forms/error_boundary.h"
#include "forms/lists.h"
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

// The one local file a drag carries, or nothing: several files, or anything else, are not taken.
std::optional<std::filesystem::path> droppedFile(const QMimeData& data)
{
    const QList<QUrl> urls = data.urls();
    if (urls.size() != 1 || !urls.front().isLocalFile()) return std::nullopt;
    return std::filesystem::path(urls.front().toLocalFile().toStdString());
}

}  // namespace

void Form1::openFromDesktop(const std::filesystem::path& hostFile)
{
    if (ending_) return;
    static const char procedure = 0;
    forms::runEventProcedure(&procedure, [&] {
        const std::string path = DrvList->table().toDrivePath(hostFile);
        const std::size_t cut = path.rfind('\\');
        const std::string name = path.substr(cut + 1);
        // A root keeps its backslash: "c:\".
        const std::string folder = path.substr(0, path[cut - 1] == ':' ? cut + 1 : cut);

        // The drive, as the user chooses it; then the folder, which raises DirList_Change.
        DrvList->setDrive(path);
        DrvList_Change();
        DirList->setPath(folder);
        const int type = typeListing(name);
        if (type < 0) {
            // No type lists the file, so no row can be clicked: the control opens it all the
            // same, here, as a click opens a file the control has not prepared.
            openInMediaControl(folder, name);
            return;
        }
        Combo1->setCurrentIndex(type);
        Combo1_Click();
        const QList<QListWidgetItem*> rows = Filelist->findItems(QString::fromStdString(name), Qt::MatchExactly);
        if (rows.isEmpty())
            throw automation::RuntimeError::withDetail(automation::err::FileNotFound, path);
        Filelist->setCurrentItem(rows.front());
        openSelectedFile();
    });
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
