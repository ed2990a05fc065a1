// bench_mount_storm: the drive list through a storm of mount changes on a machine with
// thousands of mounts (a host starting containers): in a mount namespace of the program's own,
// 3,000 mounts are made, then a thread makes 600 mount changes in 2.8 s while the drive list
// hears them on the UI thread. Prints the UI thread's CPU over the storm (and 0.5 s after it,
// for the last read) as a share of a core, and whether the list shows the last change.
// Needs a mount namespace: root, or unprivileged user namespaces.

#include <pthread.h>
#include <sys/mount.h>
#include <time.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include "forms/lists.h"
#include "private_mounts.h"

namespace fs = std::filesystem;

namespace {

constexpr int kMounts = 3000;
constexpr int kChanges = 600;
constexpr auto kStorm = std::chrono::milliseconds(2800);

double threadCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

bool mountTmpfs(const fs::path& point) { return mount("storm", point.c_str(), "tmpfs", 0, "size=1m") == 0; }

}  // namespace

int main(int argc, char** argv)
{
    if (!testsupport::enterPrivateMounts()) {
        std::fprintf(stderr, "no mount namespace: run as root or allow unprivileged user namespaces\n");
        return 2;
    }
    // The mounts that make every read of the table long: outside the volume folders, on a tmpfs
    // of the namespace's own over a folder of the host's temporary one.
    std::string folder = (fs::temp_directory_path() / "mellorin-storm-XXXXXX").string();
    if (!mkdtemp(folder.data()) || !mountTmpfs(folder)) return 2;
    const fs::path many = folder;
    for (int i = 0; i < kMounts; ++i) {
        const fs::path point = many / std::to_string(i);
        fs::create_directory(point);
        if (!mountTmpfs(point)) {
            std::fprintf(stderr, "mount %d failed\n", i);
            return 2;
        }
    }
    const fs::path flapping = "/media/ann/STICK";
    fs::create_directories(flapping);

    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    forms::DriveListBox drives;
    QApplication::processEvents();

    // The storm: a volume mounted and unmounted by turns, evenly over kStorm, ending mounted.
    std::thread storm([&] {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < kChanges; ++i) {
            std::this_thread::sleep_until(start + kStorm * i / kChanges);
            if (i % 2 == 0)
                mountTmpfs(flapping);
            else
                umount2(flapping.c_str(), MNT_DETACH);
        }
        if (kChanges % 2 == 0) mountTmpfs(flapping);
    });

    const double cpuBefore = threadCpuSeconds();
    QElapsedTimer wall;
    wall.start();
    QTimer::singleShot(kStorm + std::chrono::milliseconds(500), &app, &QApplication::quit);
    QApplication::exec();
    const double cpu = threadCpuSeconds() - cpuBefore;
    const double seconds = wall.elapsed() / 1000.0;
    storm.join();
    QApplication::processEvents();
    umount2(folder.c_str(), MNT_DETACH);
    fs::remove(folder);

    bool shown = false;
    for (int i = 0; i < drives.count(); ++i)
        shown |= drives.itemText(i).endsWith(QStringLiteral(" [/media/ann/STICK]"));
    std::printf(
        "{\"name\": \"mount_storm_ui_cpu\", \"unit\": \"percent_of_a_core\", \"value\": %.1f, "
        "\"target\": 10, \"cpu_seconds\": %.3f, \"wall_seconds\": %.2f, \"last_change_shown\": %s, "
        "\"work\": \"the drive list on the UI thread while %d mount changes in %.1f s come on top of %d "
        "mounts, and 0.5 s after\"}\n",
        100.0 * cpu / seconds, cpu, seconds, shown ? "true" : "false", kChanges,
        std::chrono::duration<double>(kStorm).count(), kMounts);
    return shown ? 0 : 1;
}
