// bench_lists_accessible: the main window, hosting the real media control, enters a folder of
// 100,000 files (75,000 of them shown under "All Sound Files") while the accessibility bridge is
// on, then stays up for a screen reader's requests. Prints "entered <ms>" on stdout once the
// list is filled and painted; `run_accessible` times a reader walking the program's tree after
// that. Needs a display and an AT-SPI bus; QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 turns the bridge
// on without a screen reader running.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <QApplication>
#include <QComboBox>

#include "forms/control_site.h"
#include "forms/lists.h"
#include "hostfs/drives.h"
#include "shell/main_window.h"

namespace fs = std::filesystem;

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    forms::ControlSite::addLibraryPath(MELLORIN_CONTROLS_BUILD_DIR);

    std::string pattern = (fs::temp_directory_path() / "mellorin-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) return 1;
    const fs::path root = pattern;
    static const char* extensions[] = {".wav", ".mid", ".au", ".txt"};
    fs::create_directory(root / "big");
    for (int i = 0; i < 100000; ++i) std::ofstream(root / "big" / ("Track " + std::to_string(i) + extensions[i % 4]));

    auto drives = std::make_shared<hostfs::DriveTable>(std::vector<hostfs::Drive>{{'d', root, root}});
    Form1 form(drives);
    form.show();
    auto* combo = form.findChild<QComboBox*>(QStringLiteral("Combo1"));
    combo->setCurrentIndex(3);
    emit combo->activated(3);
    QApplication::processEvents();

    const auto start = std::chrono::steady_clock::now();
    auto* files = form.findChild<forms::FileListBox*>(QStringLiteral("Filelist"));
    form.findChild<forms::DirListBox*>(QStringLiteral("DirList"))->setPath("d:\\big");
    // The lists read off the UI thread: until the file list has the whole folder, painted.
    do QApplication::processEvents(QEventLoop::AllEvents, 5);
    while (files->path() != "d:\\big" || !files->listedWhole());
    QApplication::processEvents();
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (files->count() != 75000) return 2;
    std::printf("entered %.1f\n", ms);
    std::fflush(stdout);

    const int status = QApplication::exec();
    fs::remove_all(root);
    return status;
}
