#pragma once
// The drive, directory and file list controls. Each is a real widget driven by mouse and
// keyboard; paths are in drive form (see hostfs/drives.h). Setters that fail throw
// automation::RuntimeError and leave the control as it was; the error names the path or drive
// and the host's reason. Signals are emitted on the UI thread.
//
// The three share one drive table. The drive list reads the volumes again whenever it is opened
// and whenever the host's mount table changes, so that the other two know every drive it shows.
// A row whose text is cut shows it whole as a tooltip. To a screen reader each list offers the
// rows in view as its children (see list_accessibility.h).

#include <memory>
#include <string>
#include <vector>

#include <QComboBox>
#include <QListWidget>

#include "hostfs/drives.h"

class QSocketNotifier;

#include "platform_export.h"

namespace forms {

class PLATFORM_EXPORT DriveListBox : public QComboBox {
    Q_OBJECT
public:
    explicit DriveListBox(QWidget* parent = nullptr,
                          std::shared_ptr<hostfs::DriveTable> drives = nullptr);  // nullptr: host
    ~DriveListBox() override;

    // The chosen drive's designation, e.g. "c: [/]".
    std::string drive() const;
    // Chooses the drive a designation or path names, without emitting changed(). Error 68 when
    // the list shows no drive of that letter.
    void setDrive(const std::string& designation);

    const hostfs::DriveTable& table() const { return *drives_; }

    // Reads the volumes again and shows them. The chosen drive stays in the list, gone or not,
    // so that the list agrees with the directory list until another drive is chosen.
    void refresh();
    void showPopup() override;

signals:
    // The user chose another drive.
    void changed();

private:
    void showRows();

    std::shared_ptr<hostfs::DriveTable> drives_;
    std::vector<hostfs::Drive> rows_;  // as shown
    int chosen_ = -1;              // the row of the drive chosen last, by the user or by setDrive
    std::unique_ptr<hostfs::MountWatch> watch_;
    QSocketNotifier* mountsChanged_ = nullptr;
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

protected:
    // In place of QListView's reports, which name rows by their number among all rows rather
    // than among the rows in view.
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    void selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) override;
};

class PLATFORM_EXPORT DirListBox : public ListControl {
    Q_OBJECT
public:
    explicit DirListBox(QWidget* parent = nullptr, std::shared_ptr<hostfs::DriveTable> drives = nullptr);

    // The current directory, e.g. "c:\" or "c:\home\ann".
    std::string path() const;
    // A directory path, or a drive designation ("d: [/media/x]", "d:"), which moves to that
    // drive's current directory. Emits changed() on every successful set.
    void setPath(const std::string& path);

signals:
    // The current directory changed, by the user (double-click or Enter) or by setPath.
    void changed();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    class FolderDelegate;
    // Lists dir and shows it with its ancestors; throws and keeps what was shown on failure.
    void showDirectory(char drive, const std::filesystem::path& dir);
    // The user asked to go to the directory of row, inside the error boundary.
    void openRow(int row);

    std::shared_ptr<hostfs::DriveTable> drives_;
    ListedDirectory shown_;              // the current directory
    int depth_ = 0;                      // row of the current directory; rows above are its ancestors
    std::vector<std::string> children_;  // shown names of the rows below depth_
};

class PLATFORM_EXPORT FileListBox : public ListControl {
    Q_OBJECT
public:
    explicit FileListBox(QWidget* parent = nullptr, std::shared_ptr<hostfs::DriveTable> drives = nullptr);

    std::string path() const;
    void setPath(const std::string& path);          // lists that directory
    std::string pattern() const;
    void setPattern(const std::string& patterns);   // ";"-separated; relists
    // The selected entry's name as it is listed, in the drive form of names (a backslash shown
    // as its stand-in, see hostfs::shownName), so that path() and it joined with a backslash name
    // that very file; "" when none is selected.
    std::string fileName() const;

signals:
    // The user selected an entry, by mouse or by arrow keys.
    void clicked();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    // Lists dir with patterns; throws and keeps what was shown on failure.
    void relist(char drive, const std::filesystem::path& dir, const std::string& patterns);

    std::shared_ptr<hostfs::DriveTable> drives_;
    ListedDirectory shown_;
    std::string pattern_ = "*.*";
    std::vector<std::string> names_;  // shown names of the rows, as raw bytes
};

}  // namespace forms
