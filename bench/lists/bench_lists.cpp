// Times the list controls on large directories, until the list is filled and painted:
// FileListBox::setPath on 100,000 and on 1,000 entries with the "All Sound Files" pattern, and
// DirListBox::setPath on a directory of 10,000 subdirectories. Prints one JSON object per line;
// value is the median of 7 runs in milliseconds.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <QApplication>

#include "forms/lists.h"
#include "hostfs/drives.h"
#include "hostfs/listing.h"

namespace fs = std::filesystem;

namespace {

constexpr int kRuns = 7;
constexpr const char* kAllSounds = "*.mid;*.wav;*.au";

double medianMilliseconds(const std::function<void()>& work)
{
    std::vector<double> times;
    for (int i = 0; i < kRuns; ++i) {
        const auto start = std::chrono::steady_clock::now();
        work();
        times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[kRuns / 2];
}

void print(const std::string& name, double value, const std::string& work)
{
    std::printf("{\"name\": \"%s\", \"unit\": \"ms\", \"value\": %.2f, \"work\": \"%s\"}\n", name.c_str(), value,
                work.c_str());
    std::fflush(stdout);
}

// count empty files named track<n> with .wav, .mid, .au and .txt in turn.
void makeFiles(const fs::path& dir, int count)
{
    static const char* extensions[] = {".wav", ".mid", ".au", ".txt"};
    fs::create_directory(dir);
    for (int i = 0; i < count; ++i) std::ofstream(dir / ("Track " + std::to_string(i) + extensions[i % 4]));
}

}  // namespace

int main(int argc, char** argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    std::string pattern = (fs::temp_directory_path() / "mellorin-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) return 1;
    const fs::path root = pattern;
    makeFiles(root / "big", 100000);
    makeFiles(root / "small", 1000);
    fs::create_directory(root / "folders");
    for (int i = 0; i < 10000; ++i) fs::create_directory(root / "folders" / ("Folder " + std::to_string(i)));

    // The program's one table of drives, which the lists read.
    hostfs::hostDrives() = hostfs::DriveTable({{'d', root, root}});
    QWidget window;
    window.resize(400, 600);
    auto* files = new forms::FileListBox(&window);
    auto* dirs = new forms::DirListBox(&window);
    files->setGeometry(0, 0, 200, 600);
    dirs->setGeometry(200, 0, 200, 600);
    window.show();
    files->setPattern(kAllSounds);
    QApplication::processEvents();

    // The list reads off the UI thread: until it has all of the folder, laid out and painted.
    auto listed = [&](auto* list, const std::string& path) {
        return [=] {
            list->setPath(path);
            do QApplication::processEvents(QEventLoop::AllEvents, 5);
            while (!list->listedWhole());
            QApplication::processEvents();
        };
    };

    print("fs_list_files_100k", medianMilliseconds([&] { hostfs::listFiles(root / "big", kAllSounds); }),
          "hostfs::listFiles on 100000 entries, 75000 matching *.mid;*.wav;*.au");
    print("file_list_set_path_100k", medianMilliseconds(listed(files, "d:\\big")),
          "FileListBox::setPath on 100000 entries, 75000 shown, pattern *.mid;*.wav;*.au, until painted");
    if (files->count() != 75000) return 2;
    print("file_list_set_path_1k", medianMilliseconds(listed(files, "d:\\small")),
          "FileListBox::setPath on 1000 entries, 750 shown, pattern *.mid;*.wav;*.au, until painted");
    print("dir_list_set_path_10k", medianMilliseconds(listed(dirs, "d:\\folders")),
          "DirListBox::setPath on a directory of 10000 subdirectories, until painted");
    if (dirs->count() != 10002) return 2;

    fs::remove_all(root);
    return 0;
}
