#pragma once
// The drive, directory and file list controls. Each is a real widget driven by mouse and
// keyboard; paths are in drive form (see fs/drives.h). Setters that fail throw
// automation::RuntimeError and leave the control as it was. Signals are emitted on the UI thread.

#include <memory>
#include <string>
#include <vector>

#include <QComboBox>
#include <QListWidget>

#include "fs/drives.h"

namespace forms {

class DriveListBox : public QComboBox {
    Q_OBJECT
public:
    explicit DriveListBox(QWidget* parent = nullptr,
                          std::shared_ptr<const fs::DriveTable> drives = nullptr);  // nullptr: host

    // The chosen drive's designation, e.g. "c: [/]".
    std::string drive() const;
    // Chooses the drive a designation or path names, without emitting changed().
    void setDrive(const std::string& designation);

    const fs::DriveTable& table() const { return *drives_; }

signals:
    // The user chose another drive.
    void changed();

private:
    std::shared_ptr<const fs::DriveTable> drives_;
    int chosen_ = -1;  // the row of the drive chosen last, by the user or by setDrive
};

class DirListBox : public QListWidget {
    Q_OBJECT
public:
    explicit DirListBox(QWidget* parent = nullptr,
                        std::shared_ptr<const fs::DriveTable> drives = nullptr);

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
    void showDirectory(std::size_t drive, const std::filesystem::path& dir);
    // The user asked to go to the directory of row, inside the error boundary.
    void openRow(int row);

    std::shared_ptr<const fs::DriveTable> drives_;
    std::size_t drive_ = 0;
    std::filesystem::path dir_;          // host path of the current directory
    std::string path_;                   // the same in drive form
    int depth_ = 0;                      // row of the current directory; rows above are its ancestors
    std::vector<std::string> children_;  // shown names of the rows below depth_
};

class FileListBox : public QListWidget {
    Q_OBJECT
public:
    explicit FileListBox(QWidget* parent = nullptr,
                         std::shared_ptr<const fs::DriveTable> drives = nullptr);

    std::string path() const;
    void setPath(const std::string& path);          // lists that directory
    std::string pattern() const;
    void setPattern(const std::string& patterns);   // ";"-separated; relists
    // The selected entry's name as it is listed, in the drive form of names (a backslash shown
    // as its stand-in, see fs::shownName), so that path() and it joined with a backslash name
    // that very file; "" when none is selected.
    std::string fileName() const;

signals:
    // The user selected an entry, by mouse or by arrow keys.
    void clicked();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    // Lists dir with patterns; throws and keeps what was shown on failure.
    void relist(std::size_t drive, const std::filesystem::path& dir, const std::string& patterns);

    std::shared_ptr<const fs::DriveTable> drives_;
    std::size_t drive_ = 0;
    std::filesystem::path dir_;
    std::string path_;
    std::string pattern_ = "*.*";
    std::vector<std::string> names_;  // shown names of the rows, as raw bytes
};

}  // namespace forms
