/*
 * Runs a pulseaudio daemon, a pacat that feeds it silence and parec recordings of its monitor as
 * child processes, which meet at a Unix socket named in PULSE_SERVER. Starting goes in stages: the
 * daemon is spawned, pactl is polled until it gets an answer, then the silent stream is added and
 * the sink's latency awaited. The objects own the process ids, so destroying one ends and reaps
 * its children. Latencies are taken from the text pactl prints.
 */
#include "pulse_null_sink.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include "quiet_process.h"

namespace testsupport {
namespace {

// The number of microseconds after label in text ("Buffer Latency: 11609 usec").
std::optional<double> microseconds(const std::string& text, const std::string& label)
{
    const std::size_t at = text.find(label);
    if (at == std::string::npos) return std::nullopt;
    // atof skips the blanks after the label and stops at the unit, so " 11609 usec" gives 11609.
    return std::atof(text.c_str() + at + label.size());
}

// Plays silence to the server at address until ended, at a low latency: a null sink with no
// stream, or only streams that ask for a long latency, sleeps in blocks of up to 2 s, and a
// new stream waits for the block's end, which a sink with a sound card does not do. Its
// process id, or 0 with why.
pid_t startKeeper(const std::string& address, std::string& why)
{
    const std::string server = "PULSE_SERVER=" + address;
    const pid_t pid = spawnQuiet({"pacat", "--playback", "--raw", "--format=s16le", "--rate=44100", "--channels=2",
                                  "--latency-msec=10", "--client-name=silence keeper", "/dev/zero"},
                                 {server});
    if (pid <= 0) {
        why = "fork failed";
        return 0;
    }
    // The sink runs at the stream's latency once the block it slept in when it had no stream
    // is over (up to 2 s after the server started).
    const auto running = [&] {
        const auto sinks = commandOutput(server + " pactl list sinks 2>/dev/null");
        // pactl prints the sink's latency as "configured 10000 usec". That is below 100,000 and
        // counts as running, while a sink still sleeping in 2 s blocks shows 2,000,000 and does
        // not. A failed pactl counts as not running yet and is asked again.
        const auto configured = sinks ? microseconds(*sinks, "configured") : std::nullopt;
        return configured && *configured < 100'000;
    };
    // Leaves ample room for the block of up to 2 s that has to pass first.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!running()) {
        int status = 0;
        // Does not wait, but reaps pacat if it has ended. In that case the kill below is skipped,
        // since the id no longer belongs to this process's child.
        const bool ended = ::waitpid(pid, &status, WNOHANG) == pid;
        if (ended || std::chrono::steady_clock::now() > deadline) {
            if (!ended) {
                ::kill(pid, SIGTERM);
                ::waitpid(pid, &status, 0);
            }
            why = "pacat could not play to the null sink";
            return 0;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return pid;
}

}  // namespace

std::optional<std::string> PulseNullSink::missing()
{
    // The command prints nothing, so it is the exit status that counts: commandOutput returns a
    // value, even an empty one, when all three programs are found.
    if (commandOutput("command -v pulseaudio >/dev/null && command -v pactl >/dev/null && command -v parec >/dev/null"))
        return std::nullopt;
    return "pulseaudio, pactl or parec is not installed (Debian packages pulseaudio, pulseaudio-utils)";
}

std::unique_ptr<PulseNullSink> PulseNullSink::start(const std::filesystem::path& dir, std::string& why)
{
    if (const auto absent = missing()) {
        why = *absent;
        return nullptr;
    }
    std::filesystem::create_directories(dir / "runtime");
    std::filesystem::create_directories(dir / "state");
    const std::string socket = (dir / "native").string();
    // The daemon stays in the foreground so that pid is the server itself and not a parent that
    // exits. -n leaves out the default startup script, so the modules loaded at start are the two
    // named here, and the idle time of -1 keeps the server up while it has no client.
    const pid_t pid = spawnQuiet({"pulseaudio", "--daemonize=no", "-n", "--use-pid-file=no", "--exit-idle-time=-1",
                                  "--load=module-null-sink format=s16le rate=44100 channels=2",
                                  "--load=module-native-protocol-unix auth-anonymous=1 socket=" + socket},
                                 {"PULSE_RUNTIME_PATH=" + (dir / "runtime").string(),
                                  "PULSE_STATE_PATH=" + (dir / "state").string(), "HOME=" + dir.string()});
    if (pid <= 0) {
        why = "fork failed";
        return nullptr;
    }
    // From here the object owns the process, so the early returns below also end the server
    // through the destructor.
    std::unique_ptr<PulseNullSink> server(new PulseNullSink(pid, "unix:" + socket));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!commandOutput("PULSE_SERVER=" + server->address() + " pactl info >/dev/null 2>&1")) {
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            // waitpid has already reaped the daemon. An id not above 0 makes the destructor skip
            // it, which matters because kill with -1 would signal every process this user may
            // signal.
            server->pid_ = -1;
            why = "pulseaudio exited at start";
            return nullptr;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            why = "pulseaudio did not answer within 10 s";
            return nullptr;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // Only after pactl has had an answer, since pacat needs a server to connect to.
    server->keeper_ = startKeeper(server->address(), why);
    // startKeeper has filled in why, and has left no pacat behind.
    if (server->keeper_ <= 0) return nullptr;
    return server;
}

PulseNullSink::~PulseNullSink()
{
    // The silent stream ends before the server it plays to, and each child is waited for so that
    // none stays a zombie.
    for (const pid_t pid : {keeper_, pid_}) {
        if (pid <= 0) continue;
        ::kill(pid, SIGTERM);
        int status = 0;
        ::waitpid(pid, &status, 0);
    }
}

void PulseNullSink::kill()
{
    // The server goes first here, so that its clients lose it while still connected. Setting each
    // id to 0 makes a second call, and the destructor later, pass over it.
    for (pid_t* pid : {&pid_, &keeper_}) {
        if (*pid <= 0) continue;
        ::kill(*pid, SIGKILL);
        int status = 0;
        ::waitpid(*pid, &status, 0);
        *pid = 0;
    }
}

std::unique_ptr<MonitorRecording> MonitorRecording::start(const PulseNullSink& server,
                                                          const std::filesystem::path& file, std::string& why)
{
    return start(server.address(), file, why);
}

std::unique_ptr<MonitorRecording> MonitorRecording::start(const std::string& serverAddress,
                                                          const std::filesystem::path& file, std::string& why)
{
    // A recording left from an earlier run would have a size above 0 and end the wait below at
    // once.
    std::filesystem::remove(file);
    const pid_t pid = spawnQuiet(
        {"parec", "--raw", "--format=s16le", "--rate=44100", "--channels=2", "--latency-msec=200",
         std::string("--device=") + PulseNullSink::kMonitor, "--client-name=monitor recording", file.string()},
        {"PULSE_SERVER=" + serverAddress});
    if (pid <= 0) {
        why = "fork failed";
        return nullptr;
    }
    // Owns parec from here, so giving up after the deadline also ends it.
    std::unique_ptr<MonitorRecording> recording(new MonitorRecording(pid));
    // The silent stream keeps the sink playing, so the monitor records from the start.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::error_code error;
    // Until parec has created the file, file_size sets error and returns the largest value instead
    // of 0, so error has to be tested as well. The call clears it once the file is there.
    while (std::filesystem::file_size(file, error) == 0 || error) {
        if (std::chrono::steady_clock::now() > deadline) {
            why = "parec recorded nothing from the null sink's monitor within 10 s";
            return nullptr;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return recording;
}

MonitorRecording::~MonitorRecording()
{
    ::kill(pid_, SIGTERM);
    // No check of the id is needed before the signal, because start builds the object only for a
    // successful fork.
    int status = 0;
    ::waitpid(pid_, &status, 0);
}

std::optional<double> PulseNullSink::streamLatencyMs() const
{
    const auto listed = commandOutput("PULSE_SERVER=" + address_ + " pactl list sink-inputs 2>/dev/null");
    if (!listed) return std::nullopt;
    // This process's stream, not the keeper's.
    const std::size_t owner = listed->find("application.process.id = \"" + std::to_string(::getpid()) + "\"");
    if (owner == std::string::npos) return std::nullopt;
    // The process id stands inside its stream's section, so the section runs from the heading
    // before it to the heading after it.
    const std::size_t begin = listed->rfind("Sink Input #", owner);
    const std::size_t end = listed->find("Sink Input #", owner);
    // With headings at 300 and 1500 this takes 1200 characters. For the last stream end is npos,
    // the length comes out huge, and substr stops at the end of the text.
    const std::string stream = listed->substr(begin == std::string::npos ? 0 : begin, end - begin);
    const auto buffered = microseconds(stream, "Buffer Latency:");
    const auto sink = microseconds(stream, "Sink Latency:");
    if (!buffered || !sink) return std::nullopt;
    // From microseconds to milliseconds: 11609 buffered and 8391 in the sink give 20.0.
    return (*buffered + *sink) / 1000.0;
}

}  // namespace testsupport
