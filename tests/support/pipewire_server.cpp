/*
 * Runs a set of sound servers as child processes and brings them up in order of need: the session
 * bus, PipeWire, then the session manager and the PulseAudio server together, then the null sink
 * and, if asked for, a stream that keeps the quantum short. Each stage is polled until it can be
 * used, because a started process is not yet a server that answers. The first stage that fails
 * sets why and returns nothing, and the destructor ends what had been started. The pids kept in
 * the object are what the waits, the destructor and kill() work on.
 */
#include "pipewire_server.h"

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <thread>
#include <vector>

#include "quiet_process.h"

namespace testsupport {
namespace {

// Polls every 10 ms until ready() or 10 s have passed, or one of pids has ended; false then.
bool waitFor(const std::function<bool()>& ready, const std::vector<pid_t>& pids)
{
    // The deadline is looked at only between polls, so a ready() that blocks can make the wait
    // longer than 10 s.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!ready()) {
        for (const pid_t pid : pids) {
            int status = 0;
            // With WNOHANG, waitpid returns 0 at once while the child runs and its pid once it has
            // ended, so a server that dies early fails the wait without using up the 10 s.
            if (::waitpid(pid, &status, WNOHANG) == pid) return false;
        }
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

}  // namespace

std::optional<std::string> PipeWireServer::missing()
{
    // The commands are joined with &&, so one that is absent fails the whole line; the message
    // therefore names them all.
    if (commandOutput("command -v pipewire && command -v pipewire-pulse && command -v wireplumber && "
                      "command -v dbus-daemon && command -v pactl && command -v pacat && command -v parec"))
        return std::nullopt;
    return "pipewire, pipewire-pulse, wireplumber, dbus-daemon or the PulseAudio clients are not installed "
           "(Debian packages pipewire, pipewire-pulse, wireplumber, dbus-daemon, pulseaudio-utils)";
}

// The address is built from the member, since the parameter has been moved from by then. This
// needs runtimeDir_ declared before pulseAddress_.
PipeWireServer::PipeWireServer(std::filesystem::path runtimeDir)
    : runtimeDir_(std::move(runtimeDir)), pulseAddress_("unix:" + (runtimeDir_ / "pulse" / "native").string())
{
}

std::unique_ptr<PipeWireServer> PipeWireServer::start(const std::filesystem::path& dir, bool holdQuantum,
                                                      std::string& why)
{
    if (const auto absent = missing()) {
        why = *absent;
        return nullptr;
    }
    // The constructor is private, so make_unique cannot call it. From here on the pointer owns the
    // processes, and every early return ends them through the destructor.
    std::unique_ptr<PipeWireServer> server(new PipeWireServer(dir / "runtime"));
    const std::filesystem::path& runtime = server->runtimeDir_;
    std::filesystem::create_directories(runtime);
    // A runtime folder for XDG_RUNTIME_DIR has to be open to its owner alone, whatever the umask
    // left.
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
    // The sink's rate is the graph's: the position-coded samples pass unresampled.
    std::filesystem::create_directories(dir / "config" / "pipewire" / "pipewire.conf.d");
    // The temporary stream closes at the end of the statement, so the file is complete before
    // pipewire starts.
    std::ofstream(dir / "config" / "pipewire" / "pipewire.conf.d" / "rate.conf")
        << "context.properties = { default.clock.rate = 44100 default.clock.allowed-rates = [ 44100 ] }\n";
    const std::string bus = "unix:path=" + (runtime / "bus").string();
    const std::vector<std::string> settings{"XDG_RUNTIME_DIR=" + runtime.string(),
                                            "PIPEWIRE_RUNTIME_DIR=" + runtime.string(),
                                            "XDG_CONFIG_HOME=" + (dir / "config").string(),
                                            "XDG_STATE_HOME=" + (dir / "state").string(),
                                            "HOME=" + dir.string(),
                                            "DBUS_SESSION_BUS_ADDRESS=" + bus,
                                            "PIPEWIRE_REMOTE=pipewire-0",
                                            "PIPEWIRE_LOG_SYSTEMD=false"};
    // is_socket is false for a path that does not exist yet, so polling can begin before the
    // server has made its socket.
    const auto socketAt = [](const std::filesystem::path& path) {
        return [path] { return std::filesystem::is_socket(path); };
    };
    // With --nofork the daemon stays the process that was spawned, so the pid kept here is the one
    // to watch and to end.
    server->bus_ = spawnQuiet({"dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=" + bus}, settings);
    // The pid is tested before the wait because waitpid takes 0 and negative numbers to mean
    // groups of children or any child.
    if (server->bus_ <= 0 || !waitFor(socketAt(runtime / "bus"), {server->bus_})) {
        why = "dbus-daemon did not start its session bus";
        return nullptr;
    }
    server->pipewire_ = spawnQuiet({"pipewire"}, settings);
    if (server->pipewire_ <= 0 || !waitFor(socketAt(runtime / "pipewire-0"), {server->pipewire_})) {
        why = "pipewire did not open its socket within 10 s";
        return nullptr;
    }
    // Nothing shows directly that wireplumber is ready: the wait below only notices if it has
    // ended, and the default sink checked later proves that it works.
    server->sessionManager_ = spawnQuiet({"wireplumber"}, settings);
    server->pulse_ = spawnQuiet({"pipewire-pulse"}, settings);
    // The assignment in front sends each pactl call to this server instead of the user's.
    const std::string pactl = "PULSE_SERVER=" + server->pulseAddress_ + " pactl ";
    if (server->sessionManager_ <= 0 || server->pulse_ <= 0 ||
        !waitFor([&] { return commandOutput(pactl + "info >/dev/null 2>&1").has_value(); },
                 {server->pipewire_, server->sessionManager_, server->pulse_})) {
        why = "pipewire-pulse did not answer within 10 s, or wireplumber ended";
        return nullptr;
    }
    if (!commandOutput(pactl +
                       "load-module module-null-sink sink_name=null format=s16le rate=44100 channels=2 >/dev/null") ||
        !commandOutput(pactl + "set-default-sink null")) {
        why = "pipewire-pulse made no null sink";
        return nullptr;
    }
    // Streams go where the session manager sends them: to the null sink once it is its default.
    if (!waitFor([&] { return commandOutput(pactl + "get-default-sink 2>/dev/null | grep -qx null").has_value(); },
                 {server->sessionManager_})) {
        // grep -x compares whole lines, so a default sink whose name merely contains null does not
        // end the wait.
        why = "wireplumber did not take the null sink as the default";
        return nullptr;
    }
    if (holdQuantum) {
        // /dev/zero never runs out, so the stream plays until the destructor ends it. 10 ms at
        // 44100 Hz is 441 frames.
        server->keeper_ = spawnQuiet({"pacat", "--playback", "--raw", "--format=s16le", "--rate=44100", "--channels=2",
                                      "--latency-msec=10", "--client-name=quantum keeper", "/dev/zero"},
                                     {"PULSE_SERVER=" + server->pulseAddress_});
        if (server->keeper_ <= 0 ||
            !waitFor(
                [&] {
                    // A running pacat may not have its stream yet; the client name in the list of
                    // sink inputs shows that it has.
                    return commandOutput(pactl + "list sink-inputs 2>/dev/null | grep -q 'quantum keeper'").has_value();
                },
                {server->keeper_})) {
            why = "pacat could not play to the null sink";
            return nullptr;
        }
    }
    return server;
}

PipeWireServer::~PipeWireServer()
{
    // The reverse of the starting order, so that clients go before the servers they are connected
    // to. A pid is 0 where nothing was started or kill() has already ended it.
    for (const pid_t pid : {keeper_, pulse_, sessionManager_, pipewire_, bus_}) endProcess(pid, SIGTERM);
}

void PipeWireServer::kill()
{
    // SIGKILL leaves no time for an orderly goodbye to clients. Clearing the pid keeps the
    // destructor from signalling a number the system may have given to another process; the other
    // processes are left to it.
    for (pid_t* pid : {&pulse_, &pipewire_}) {
        endProcess(*pid, SIGKILL);
        *pid = 0;
    }
}

}  // namespace testsupport
