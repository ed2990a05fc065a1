// bench_frames: a speaker frame that is a picture bomb, a 126 KB progressive JPEG of 1024 x 1024
// pixels and 10,000 scans (each goes over every pixel) named snd1.bmp. Prints one JSON object per
// line, in milliseconds:
//   frames.bomb_refused_ms: loadPicture of it under a frame's limits (100 scans at most);
//   frames.bomb_decoded_ms: the same without a limit on scans, which is what a loader that
//     counts no scans spends on it;
//   frames.ui_longest_stall_ms: the longest the UI thread goes without running its timer while
//     the speaker's box is given the four playing frames (the bomb first, decoded without a limit
//     on scans) on every position change, until the box has its first frame.

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include "forms/picture.h"
#include "picture_files.h"
#include "sound_files.h"

namespace {

void print(const char* name, double value, const std::string& work)
{
    std::printf("{\"name\": \"%s\", \"unit\": \"ms\", \"value\": %.2f, \"work\": \"%s\"}\n", name, value, work.c_str());
    std::fflush(stdout);
}

double msOf(const std::function<void()>& work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    testsupport::TempDir folder;
    const QByteArray bomb = testsupport::progressiveJpeg(QSize(1024, 1024), 10000);
    // Twice: each file is decoded once, then kept.
    for (const char* name : {"snd1.bmp", "bomb.jpg"})
        std::ofstream(folder / name, std::ios::binary).write(bomb.constData(), bomb.size());
    for (const char* name : {"snd2.bmp", "snd3.bmp", "snd4.bmp"}) {
        QImage frame(32, 32, QImage::Format_RGB32);
        frame.fill(Qt::darkRed);
        frame.save(QString::fromStdString((folder / name).string()), "BMP");
    }
    std::filesystem::current_path(folder.path());

    const forms::PictureLimits frameLimits{5 * 1024 * 1024, QSize(1024, 1024), 100};
    forms::PictureLimits unbounded = frameLimits;
    unbounded.maxJpegScans = INT_MAX;
    const double refused = msOf([&] {
        try {
            forms::loadPicture("snd1.bmp", frameLimits);
        } catch (...) {
        }
    });
    print("frames.bomb_refused_ms", refused,
          "loadPicture of a 1024 x 1024 JPEG of 10,000 scans under a frame's limits");
    // Each "position change" asks for the four playing frames, as the program does four times a
    // second, until the box has been given the last frame of the first change.
    forms::PictureBox box;
    QPixmap fallback(32, 32);
    fallback.fill(Qt::black);
    int given = 0;
    QObject::connect(&box, &forms::PictureBox::pictureSet, [&] { ++given; });
    QElapsedTimer sinceTick;
    qint64 longest = 0;
    QTimer ticks;
    ticks.setInterval(1);
    QObject::connect(&ticks, &QTimer::timeout, [&] { longest = std::max(longest, sinceTick.restart()); });
    QTimer positionChanges;
    positionChanges.setInterval(250);
    const auto positionChange = [&] {
        for (const char* name : {"snd1.bmp", "snd2.bmp", "snd3.bmp", "snd4.bmp"})
            box.loadPicture(name, unbounded, fallback);
    };
    QObject::connect(&positionChanges, &QTimer::timeout, positionChange);
    sinceTick.start();
    ticks.start();
    positionChange();
    positionChanges.start();
    QElapsedTimer waited;
    waited.start();
    while (given == 0 && waited.elapsed() < 120000) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    print("frames.ui_longest_stall_ms", static_cast<double>(longest),
          "the UI thread's longest stall while the speaker is given frames on every position change, the bomb among "
          "them");
    const double decoded = msOf([&] { forms::loadPicture("bomb.jpg", unbounded); });
    print("frames.bomb_decoded_ms", decoded, "the same JPEG decoded with no limit on scans");
    std::filesystem::current_path(std::filesystem::temp_directory_path());
    return 0;
}
