// bench_opens: what the program keeps of each file opened. The main window hosts the real media
// control on the engine's manual output; two short WAV files in a folder of their own are clicked
// in turn in the file list, as a user does, 1,000 times to settle, then 20,000 times more.
// Prints one JSON object per line: resident memory after the first opens, after the rest, and
// the growth between, which is what the opens keep (target: 2 MB at most).

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include <QApplication>
#include <QComboBox>
#include <QTest>

#include <sndfile.h>

#include "engine/output.h"
#include "forms/control_site.h"
#include "forms/lists.h"
#include "hostfs/drives.h"
#include "mci/contract.h"
#include "mediactl/mci_window.h"
#include "shell/main_window.h"
#include "sound_files.h"

namespace {

constexpr int kSettlingOpens = 1000;
constexpr int kMeasuredOpens = 20000;

void print(const char* name, double value, const std::string& work)
{
    std::printf("{\"name\": \"%s\", \"unit\": \"MB\", \"value\": %.2f, \"work\": \"%s\"}\n", name, value, work.c_str());
    std::fflush(stdout);
}

// Resident memory of this process now, in MB.
double residentMb()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    forms::ControlSite::registerClass(mci::kClassName, [](QWidget* parent) -> forms::HostedControl* {
        return new mediactl::MciWindow(std::make_unique<engine::ManualOutput>(), parent);
    });

    testsupport::TempDir folder;
    for (const char* name : {"a.wav", "b.wav"})
        testsupport::writeSound(folder / name, {SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2},
                                testsupport::sine(4410, 2, 44100, 440));
    Form1 form;
    form.show();
    const std::string path = hostfs::hostDrives().toDrivePath(folder.path());
    form.findChild<forms::DirListBox*>(QStringLiteral("DirList"))->setPath(path);
    auto* combo = form.findChild<QComboBox*>(QStringLiteral("Combo1"));
    for (int i = 0; i < 4; ++i) QTest::keyClick(combo, Qt::Key_Down);  // "All Sound Files"
    auto* files = form.findChild<forms::FileListBox*>(QStringLiteral("Filelist"));
    // The lists read off the UI thread: a folder slower than their grace shows later.
    if (!QTest::qWaitFor([&] { return files->path() == path && files->listedWhole(); }, 5000) || files->count() != 2) {
        std::fprintf(stderr, "bench_opens: the file list shows %d files, not 2\n", files->count());
        return 1;
    }
    const auto open = [&](int times) {
        for (int i = 0; i < times; ++i) {
            QTest::mouseClick(files->viewport(), Qt::LeftButton, {},
                              files->visualItemRect(files->item(i % 2)).center());
            QCoreApplication::processEvents();
        }
    };

    open(kSettlingOpens);
    const double settled = residentMb();
    open(kMeasuredOpens);
    const double after = residentMb();
    print("opens.rss_after_1000", settled, "resident memory after 1,000 opens through the main window");
    print("opens.rss_after_21000", after, "resident memory after 20,000 opens more");
    print("opens.rss_growth_per_20000", after - settled, "growth over those 20,000 opens (target: 2 MB at most)");
    return 0;
}
