#pragma once
// The drive, directory and file list controls. Each is a real widget driven by mouse and
// keyboard; paths are in drive form (see hostfs/drives.h). Setters that fail throw
// automation::RuntimeError and leave the control as it was; the error names the path or drive
// and the host's reason. Signals are emitted on the UI thread.
//
// The three read the process's drive table, hostfs::hostDrives(), as the rest of the program
// does. The drive list reads the volumes again whenever it is opened and whenever the host's
// mount table changes, so that the other two know every drive it shows; in a storm of changes
// (a machine with thousands of mounts starting containers) it reads them at most once in
// kMountRereadMs, the last change always read.
// A row whose text is cut shows it whole as a tooltip. To a screen reader each list offers all
// its rows, made as it asks for them (see list_accessibility.h).
//
// The directory and file lists read their folders off the UI thread (folder_reader.h). A folder
// that answers within a few milliseconds is shown, and its failure thrown, before the setter
// returns. A slower one leaves the list showing the directory it had, path() included, until
// its first entries arrive; then the list shows the new directory with what has arrived so far,
// raises its change event where it has one, and takes the rest as it comes. A failure found
// later is reported through the error boundary and leaves the list as it was; a read the list
// has left for another is dropped. After 150 ms the pointer over a waiting list shows busy;
// after 2 s without an answer the folder is reported as not answering (error 71), as
// forms/answer_wait.h says. Each list says when it shows the whole of a path's listing
// (listed()): a caller that needs the rows waits for that.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QComboBox>
#include <QElapsedTimer>
#include <QListWidget>

#include "hostfs/drives.h"

class QSocketNotifier;
class QTimer;

#include "platform_export.h"

namespace forms {

namespace detail {
class FolderReader;
}

// Folder reads whose threads have not returned, blocked in the kernel perhaps. They hold only
// state of their own, so the process may end without waiting for them.
PLATFORM_EXPORT int foldersBeingRead();

class PLATFORM_EXPORT DriveListBox : public QComboBox {
    Q_OBJECT
public:
    static constexpr int kMountRereadMs = 250;

    explicit DriveListBox(QWidget* parent = nullptr);
    ~DriveListBox() override;

    // The chosen drive's designation, e.g. "c: [/]".
    std::string drive() const;
    // Chooses the drive a designation or path names, without emitting changed(). Error 68 when
    // the list shows no drive of that letter.
    void setDrive(const std::string& designation);

    // Reads the volumes again and shows them: a volume that went away leaves the list, and no
    // two rows show the same letter. A chosen drive that went away stays chosen, shown in the
    // box though no row holds it, so that the list agrees with the directory list until another
    // drive is chosen.
    void refresh();
    void showPopup() override;

signals:
    // The user chose another drive.
    void changed();

private:
    void showRows();
    // The host's mount table changed: reads it now, or once the time since the last read is up.
    void mountsChanged();

    std::vector<hostfs::Drive> rows_;  // as shown
    hostfs::Drive chosen_{};           // chosen last, by the user or by setDrive; perhaps gone
    std::unique_ptr<hostfs::MountWatch> watch_;
    QSocketNotifier* mountsChanged_ = nullptr;
    QTimer* rereadDue_ = nullptr;  // single shot: a change waits for its read
    QElapsedTimer lastRead_;
};

// The directory a list shows: the letter of its drive, its host path and the same in drive form.
struct PLATFORM_EXPORT ListedDirectory {
    char drive = 0;
    std::filesystem::path host;
    std::string drivePath;
};

// What the directory and file lists share: rows of one height that are not edited, names cut
// short shown whole as tooltips, and what a screen reader meets of them.
class PLATFORM_EXPORT ListControl : public QListWidget {
    Q_OBJECT
public:
    explicit ListControl(QWidget* parent);

    // Whether a read of the list's folder is under way, or rows read are still going in.
    bool reading() const;
    // Whether the whole of the listing of the list's path() is shown, with no other read under
    // way. A caller that sets the path and needs the rows waits for this, or for listed().
    bool listedWhole() const { return listedWhole_ && !reading(); }

signals:
    // The whole of path's listing is shown now: before the setter returns for a folder that
    // answers at once (the directory list's before its changed()), or once a slow folder has
    // answered and its rows are in.
    void listed(const std::string& path);

protected:
    // Shows rows in place of the ones shown; keepPlace keeps the current row on the same text
    // where there is one and where the view was scrolled to. Beyond kRowsAtOnce the rest go in
    // kRowsAtOnce an event, so that no one event holds the UI thread long.
    void showRows(QStringList rows, bool keepPlace);
    // The rows showRows was given last are the whole listing of path: listed(path) once they are
    // all in, now if they are.
    void listedOnceIn(const std::string& path);

    detail::FolderReader* reader_ = nullptr;

    // The row a screen reader is told of, as it changes and when the list gets focus (the
    // directory list's current row is the current folder). Focus that comes to a list with
    // nothing chosen leaves no row current, where Qt would make the first one current unchosen:
    // a reader hears the list and that nothing is selected, and the first Down or Up chooses
    // the first row and says so.
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    void selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) override;
    void focusInEvent(QFocusEvent* event) override;

private:
    static constexpr qsizetype kRowsAtOnce = 10000;
    void addWaitingRows();
    // Puts the current row back where showRows found it, once every row is in.
    void keepPlace();

    bool gettingFocus_ = false;  // inside focusInEvent, where Qt may make a row current

    QStringList waitingRows_;
    std::optional<std::string> wholeListingOf_;  // of the rows going in
    bool listedWhole_ = false;                   // the rows shown are a whole listing
    struct Place {
        QString current;
        bool selected = false;
        int scrolled = 0;
    };
    std::optional<Place> placeToKeep_;
    // While the rows shown are taken away: their deselection is not announced, for a reader
    // would ask about rows that are gone by then.
    bool clearingRows_ = false;
};

class PLATFORM_EXPORT DirListBox : public ListControl {
    Q_OBJECT
public:
    explicit DirListBox(QWidget* parent = nullptr);

    // The current directory, e.g. "c:\" or "c:\home\ann".
    std::string path() const;
    // A directory path, or a drive designation ("d: [/media/x]", "d:"), which moves to that
    // drive's current directory. Emits changed() on every successful set.
    void setPath(const std::string& path);

signals:
    // The current directory changed, by the user (double-click or Enter) or by setPath.
    void changed();
    // A read of another directory failed after setPath or the user had left it: the list still
    // shows the directory it had. The error has been reported.
    void failed();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    class FolderDelegate;
    // Reads dir and shows it with its ancestors, then raises changed(); throws and keeps what
    // was shown on a failure found at once.
    void showDirectory(char drive, const std::filesystem::path& dir);
    // The rows of `place` with these children; whole: they are all of them.
    void show(const ListedDirectory& place, std::vector<std::string> children, bool first, bool whole);
    // The user asked to go to the directory of row, inside the error boundary.
    void openRow(int row);

    ListedDirectory shown_;              // the current directory
    int depth_ = 0;                      // row of the current directory; rows above are its ancestors
    std::vector<std::string> children_;  // shown names of the rows below depth_
    ListedDirectory reading_;            // the directory being read, while reader_ reads
    bool shownReading_ = false;          // its first part is shown
};

class PLATFORM_EXPORT FileListBox : public ListControl {
    Q_OBJECT
public:
    explicit FileListBox(QWidget* parent = nullptr);

    std::string path() const;
    void setPath(const std::string& path);  // lists that directory
    std::string pattern() const;
    void setPattern(const std::string& patterns);  // ";"-separated; relists
    // The selected entry's name as it is listed, in the drive form of names (a backslash shown
    // as its stand-in, see hostfs::shownName), so that path() and it joined with a backslash name
    // that very file; "" when none is selected.
    std::string fileName() const;
    // Selects the entry of that name, in the form fileName() gives, as the user would, but
    // without clicked(); whether the list shows one.
    bool selectName(const std::string& name);

signals:
    // The user selected an entry, by mouse, arrow keys or typing its name, of a volume still
    // there.
    void clicked();
    // The user asked to play the selected entry from its start: Enter, or a double-click on it
    // (after the click that selected it).
    void playRequested();
    // The user asked to play or pause: Space, unless it goes on a name being typed (within
    // QApplication::keyboardInputInterval() of the key before it), where it is part of the name.
    void playPauseRequested();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    // Lists dir with patterns; throws and keeps what was shown on a failure found at once.
    void relist(char drive, const std::filesystem::path& dir, const std::string& patterns);
    // more: these names add to the listing shown rather than replace it; whole: they are all of it.
    void show(const ListedDirectory& place, const std::string& patterns, std::vector<std::string> names, bool more,
              bool whole);
    // The user chose the selected entry: clicked(), unless the volume it was listed from has
    // gone, which is reported (error 76 naming its path) inside the error boundary.
    void chose();

    ListedDirectory shown_;
    std::string pattern_ = "*.*";
    ListedDirectory wanted_;  // the directory and pattern asked for last, shown or being read
    std::string wantedPattern_ = "*.*";
    bool shownReading_ = false;       // the read under way has shown a part
    std::vector<std::string> names_;  // shown names of the rows, as raw bytes
    QElapsedTimer typedAt_;           // the last key typed into a name, where one was
};

}  // namespace forms
