// bench_key_to_sound FIFO PLAN...
// Types a plan of keys into the program's focused window through XTest and times chosen keys to
// the first read of the program's sound, from FIFO (SDL's disk driver's file), that holds a
// sample other than zero; both stamps are CLOCK_MONOTONIC in this process, the key's right
// before its events are sent. Each figure is given to the device period that made the sound,
// as bench_click_to_sound gives it (see sound_fifo.h).
//
// The plan's words, in order:
//   [NAME   a task begins: its keys are counted from here
//   ]       the task ends with the key before: that key is timed to the first sound, which must
//           come within kSoundTimeout and after a silence of kSilenceBeforeKey at least
//   +MS     a pause of MS milliseconds, counting no key
//   KEY     a key, by its X keysym name (Tab, Return, Down, space, c), pressed and released;
//           keys follow one another kKeyGap apart, well inside a list's type-ahead interval
// Prints one JSON object per line: each task's keys and time, and the median and max of the
// tasks of one name where there were several.

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "sound_fifo.h"
#include "xtest_display.h"

namespace {

using namespace std::chrono_literals;

constexpr auto kSoundTimeout = 3s;
constexpr auto kKeyGap = 60ms;
constexpr auto kSilenceBeforeKey = 100ms;

struct Task {
    std::string name;
    int keys = 0;
    double ms = 0;  // the last key to the device period that made its first sound
};

class Typist {
public:
    Typist(Display* display, SoundFifo& fifo) : display_(display), fifo_(fifo) {}

    void press(const std::string& name)
    {
        const KeyCode code = codeOf(name);
        std::this_thread::sleep_for(kKeyGap);
        send(code);
    }

    // Presses the key and waits for the first sound after it; milliseconds to its period.
    double pressTimed(const std::string& name, const std::string& task)
    {
        const KeyCode code = codeOf(name);
        std::this_thread::sleep_for(kKeyGap);
        fifo_.awaitSilence(kSilenceBeforeKey);
        const std::int64_t at = monotonicNs();
        fifo_.arm(at);
        send(code);
        const std::optional<Heard> heard = fifo_.awaitHeard(kSoundTimeout);
        if (!heard) {
            std::fprintf(stderr, "%s: no sound within %lld ms of the key %s\n", task.c_str(),
                         static_cast<long long>(std::chrono::milliseconds(kSoundTimeout).count()), name.c_str());
            std::exit(1);
        }
        return (heard->madeNs - at) / 1e6;
    }

private:
    KeyCode codeOf(const std::string& name)
    {
        const KeySym sym = XStringToKeysym(name.c_str());
        const KeyCode code = sym == NoSymbol ? 0 : XKeysymToKeycode(display_, sym);
        if (code == 0) {
            std::fprintf(stderr, "no key %s on this display\n", name.c_str());
            std::exit(2);
        }
        return code;
    }

    void send(KeyCode code)
    {
        XTestFakeKeyEvent(display_, code, True, CurrentTime);
        XTestFakeKeyEvent(display_, code, False, CurrentTime);
        XFlush(display_);
    }

    Display* display_;
    SoundFifo& fifo_;
};

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

}  // namespace

int main(int argc, char* argv[])
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s FIFO PLAN...\n", argv[0]);
        return 2;
    }
    Display* display = openXTestDisplay();
    SoundFifo fifo(argv[1]);
    Typist typist(display, fifo);

    std::vector<Task> tasks;
    std::optional<Task> task;
    for (int i = 2; i < argc; ++i) {
        const std::string word = argv[i];
        const bool ends = i + 1 < argc && std::string(argv[i + 1]) == "]";
        if (word.starts_with('[')) {
            task = Task{word.substr(1)};
        } else if (word == "]") {
            if (task) tasks.push_back(*task);
            task.reset();
        } else if (word.starts_with('+')) {
            std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(word.c_str() + 1)));
        } else if (ends && task) {
            ++task->keys;
            task->ms = typist.pressTimed(word, task->name + " " + std::to_string(tasks.size() + 1));
        } else {
            if (task) ++task->keys;
            typist.press(word);
        }
    }

    std::map<std::string, std::vector<const Task*>> byName;
    for (const Task& t : tasks) byName[t.name].push_back(&t);
    for (const auto& [name, of] : byName) {
        std::vector<double> ms;
        for (const Task* t : of) ms.push_back(t->ms);
        std::printf("{\"name\": \"key_to_sound.%s\", \"unit\": \"ms\", \"value\": %.3f, \"keys\": %d, ", name.c_str(),
                    median(ms), of.front()->keys);
        if (of.size() > 1) std::printf("\"max\": %.3f, ", *std::max_element(ms.begin(), ms.end()));
        std::printf(
            "\"tasks\": %zu, \"work\": \"the keys of the task, its last one timed to the device period that "
            "made its first sound (median of the tasks)\"}\n",
            of.size());
    }
    XCloseDisplay(display);
    return 0;
}
