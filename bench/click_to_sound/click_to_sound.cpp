// bench_click_to_sound FIFO WINDOW PLAY_X,PLAY_Y STOP_X,STOP_Y [PLAYS [IDLE_PLAYS]]
// Clicks the media control's Play in the program's WINDOW (an X window id; places in the
// window's pixels) through XTest, and times each click to the first read of the program's sound,
// from FIFO (SDL's disk driver's file), that holds a sample other than zero. Both stamps are
// CLOCK_MONOTONIC in this process: the click's right before its button events are sent. Each
// figure is given twice: to the device period that made the sound (what a sound device is
// handed then), and to its read from the FIFO, later by a period where the driver's stdio stream
// held the buffer (see sound_fifo.h).
//
// The plays, in this order: the session's first (the device opens); PLAYS more with the device
// kept open, after Stop and after Pause in turn, a moment after each as a user clicks; then
// IDLE_PLAYS after a Stop the device was left closed for (the output closes it after a second).
// Each play lasts a moment before the next Stop or Pause. Prints one JSON object per line.
// With CLICK_DETAILS=1 in the environment, a line for every play as well.

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "sound_fifo.h"
#include "xtest_display.h"

namespace {

using namespace std::chrono_literals;

// A play counts as heard within this, or the benchmark fails.
constexpr auto kSoundTimeout = 2s;
// For the pointer's move to be handled (the button under it lights) before the click.
constexpr auto kAfterMove = 40ms;
// How long each play is heard, and the wait after Stop or Pause before the next Play: well
// inside the output's second of grace, so the device stays open.
constexpr auto kPlayHeard = 100ms;
constexpr auto kKeptGap = 200ms;
// Past that second of grace and the close that follows it.
constexpr auto kIdleGap = 1300ms;
// The driver writes every device period (11.6 ms for 512 frames, in pairs every other period
// through its stream's buffer; 46 ms for 2048): reads this recent mean the device is open,
// none for this long that it is closed.
constexpr std::int64_t kOpenIfReadWithinNs = 60'000'000;
constexpr std::int64_t kClosedIfQuietForNs = 300'000'000;
// A click falls anywhere in this after the steps before it, which the device's period timed:
// several periods of 512 frames, two of 2048 frames at 44.1 kHz.
constexpr std::chrono::microseconds kClickSpread = 100ms;
// Before a click, the last sound (a fade-out) is this old at least.
constexpr auto kSilenceBeforeClick = 100ms;

struct Point {
    int x = 0;
    int y = 0;
};

Point parsePoint(const char* text)
{
    Point p;
    if (std::sscanf(text, "%d,%d", &p.x, &p.y) != 2) {
        std::fprintf(stderr, "not a place X,Y: %s\n", text);
        std::exit(2);
    }
    return p;
}

enum class Device { Open, Closed };

struct Play {
    std::string kind;
    double ms = 0;             // to the period that made the sound
    double fifoMs = 0;         // to its read from the FIFO
    bool held = false;         // by the driver's stream, for a period
    int silentReads = 0;       // reads of silence between the click and the sound
    double sinceLastRead = 0;  // ms from the last read before the click to the click
    std::int64_t clickNs = 0;  // for traces of the program on the same clock (perf -k CLOCK_MONOTONIC)
};

class Clicker {
public:
    Clicker(Display* display, Window window, SoundFifo& fifo) : display_(display), window_(window), fifo_(fifo) {}

    void click(Point at)
    {
        moveTo(at);
        XTestFakeButtonEvent(display_, 1, True, CurrentTime);
        XTestFakeButtonEvent(display_, 1, False, CurrentTime);
        XFlush(display_);
    }

    // Clicks at and waits for the sound; the device must be as expected at the click.
    Play play(Point at, const std::string& kind, Device expected)
    {
        moveTo(at);
        fifo_.awaitSilence(kSilenceBeforeClick);
        std::this_thread::sleep_for(
            std::chrono::microseconds(std::uniform_int_distribution<int>(0, kClickSpread.count())(random_)));
        const std::int64_t lastRead = fifo_.lastReadNs();
        const std::int64_t click = monotonicNs();
        const bool open = lastRead != 0 && click - lastRead < kOpenIfReadWithinNs;
        const bool closed = lastRead == 0 || click - lastRead > kClosedIfQuietForNs;
        if (expected == Device::Open ? !open : !closed) {
            std::fprintf(stderr, "%s: the device was not %s at the click (last read %.1f ms before)\n", kind.c_str(),
                         expected == Device::Open ? "open" : "closed", (click - lastRead) / 1e6);
            std::exit(1);
        }
        fifo_.arm(click);
        XTestFakeButtonEvent(display_, 1, True, CurrentTime);
        XTestFakeButtonEvent(display_, 1, False, CurrentTime);
        XFlush(display_);
        const std::optional<Heard> heard = fifo_.awaitHeard(kSoundTimeout);
        if (!heard) {
            std::fprintf(stderr, "%s: no sound within %lld ms of the click\n", kind.c_str(),
                         static_cast<long long>(std::chrono::milliseconds(kSoundTimeout).count()));
            std::exit(1);
        }
        return {kind,
                (heard->madeNs - click) / 1e6,
                (heard->readNs - click) / 1e6,
                heard->held,
                heard->silentReads,
                lastRead ? (click - lastRead) / 1e6 : -1,
                click};
    }

private:
    void moveTo(Point at)
    {
        int rootX = 0, rootY = 0;
        Window child;
        XTranslateCoordinates(display_, window_, DefaultRootWindow(display_), at.x, at.y, &rootX, &rootY, &child);
        XTestFakeMotionEvent(display_, DefaultScreen(display_), rootX, rootY, CurrentTime);
        XSync(display_, False);
        std::this_thread::sleep_for(kAfterMove);
    }

    Display* display_;
    Window window_;
    SoundFifo& fifo_;
    std::minstd_rand random_{std::random_device{}()};
};

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

void print(const std::string& name, const char* unit, double value, double limit, const std::string& work)
{
    std::printf("{\"name\": \"click_to_sound.%s\", \"unit\": \"%s\", \"value\": %.3f, ", name.c_str(), unit, value);
    if (limit > 0) std::printf("\"limit\": %.3f, ", limit);
    std::printf("\"work\": \"%s\"}\n", work.c_str());
}

// Median and max of the plays whose kind starts with prefix, to the period that made the sound
// or, atFifo, to its read.
void printPlays(const std::vector<Play>& plays, const std::string& prefix, bool atFifo, std::string name,
                double medianLimit, std::string work)
{
    std::vector<double> ms;
    int held = 0;
    for (const Play& p : plays)
        if (p.kind.rfind(prefix, 0) == 0) {
            ms.push_back(atFifo ? p.fifoMs : p.ms);
            held += p.held;
        }
    if (atFifo) {
        name += "_at_fifo";
        work += ", to the read from the FIFO; " + std::to_string(held) + " held a period by the driver's stream";
        medianLimit = 0;
    } else {
        work += ", to the device period that made the sound";
    }
    if (ms.empty()) return;
    const std::string of = " (" + std::to_string(ms.size()) + (ms.size() == 1 ? " play)" : " plays)");
    if (ms.size() == 1) {
        print(name, "ms", ms.front(), medianLimit, work + of);
        return;
    }
    print(name + "_median", "ms", median(ms), medianLimit, work + of);
    print(name + "_max", "ms", *std::max_element(ms.begin(), ms.end()), 0, work + of);
}

}  // namespace

int main(int argc, char* argv[])
{
    if (argc < 5) {
        std::fprintf(stderr, "usage: %s FIFO WINDOW PLAY_X,PLAY_Y STOP_X,STOP_Y [PLAYS [IDLE_PLAYS]]\n", argv[0]);
        return 2;
    }
    const Window window = std::strtoul(argv[2], nullptr, 0);
    const Point playAt = parsePoint(argv[3]);
    const Point stopAt = parsePoint(argv[4]);
    const int kept = argc > 5 ? std::atoi(argv[5]) : 20;
    const int idle = argc > 6 ? std::atoi(argv[6]) : 5;
    const bool details = std::getenv("CLICK_DETAILS") && std::string(std::getenv("CLICK_DETAILS")) == "1";

    Display* display = openXTestDisplay();
    SoundFifo fifo(argv[1]);
    Clicker clicker(display, window, fifo);

    std::vector<Play> plays;
    plays.push_back(clicker.play(playAt, "first", Device::Closed));
    std::this_thread::sleep_for(kPlayHeard);
    for (int i = 0; i < kept; ++i) {
        const bool stop = i % 2 == 0;
        clicker.click(stop ? stopAt : playAt);  // Play is Pause while playing
        std::this_thread::sleep_for(kKeptGap);
        plays.push_back(clicker.play(playAt, stop ? "kept:stop" : "kept:pause", Device::Open));
        std::this_thread::sleep_for(kPlayHeard);
    }
    for (int i = 0; i < idle; ++i) {
        clicker.click(stopAt);
        std::this_thread::sleep_for(kIdleGap);
        plays.push_back(clicker.play(playAt, "idle", Device::Closed));
        std::this_thread::sleep_for(kPlayHeard);
    }
    clicker.click(stopAt);

    if (details)
        for (const Play& p : plays)
            std::printf(
                "{\"name\": \"click_to_sound.play\", \"kind\": \"%s\", \"ms\": %.3f, \"at_fifo_ms\": %.3f, "
                "\"held\": %s, \"silent_reads_after_click\": %d, \"ms_since_last_read_at_click\": %.3f, \"click_ns\": "
                "%lld}\n",
                p.kind.c_str(), p.ms, p.fifoMs, p.held ? "true" : "false", p.silentReads, p.sinceLastRead,
                static_cast<long long>(p.clickNs));
    for (const bool atFifo : {false, true}) {
        printPlays(plays, "first", atFifo, "first_play", 0, "the session's first Play: the device opens");
        printPlays(plays, "kept", atFifo, "kept_open", 15,
                   "Play after Stop or Pause in turn, the device kept open, " + std::to_string(kKeptGap.count()) +
                       " ms after");
        printPlays(plays, "kept:stop", atFifo, "after_stop", 15, "Play after Stop, the device kept open");
        printPlays(plays, "kept:pause", atFifo, "after_pause", 15, "Play after Pause (fades in), the device kept open");
        printPlays(
            plays, "idle", atFifo, "after_idle", 15,
            "Play after Stop with the device closed for idleness, " + std::to_string(kIdleGap.count()) + " ms after");
    }
    print("fifo_most_bytes_left", "bytes", fifo.mostBytesLeft(), fifo.capacity(),
          "the most found in the FIFO right after a read, of " + std::to_string(fifo.bytesRead()) +
              " read; the driver's write blocks only at the limit, the pipe's capacity");
    XCloseDisplay(display);
    return 0;
}
