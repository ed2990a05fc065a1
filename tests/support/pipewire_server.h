#pragma once
// A private PipeWire server, run headless as a desktop runs it (pipewire, the wireplumber
// session manager on a D-Bus session bus of its own, pipewire-pulse), whose only sink is a
// null sink at 44.1 kHz, for testing and measuring the player through PipeWire. Everything
// lives under the runtime folder it is given; never the user's own server.
//
// The graph's quantum is the shortest any stream asks for: alone, a stream that asks for a
// long latency has the sink run in blocks of 2048 frames. With holdQuantum, a 10 ms stream of
// silence of its own holds it down, as a game or a call beside the player would.

#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace testsupport {

class PipeWireServer {
public:
    // Starts the servers with their runtime, configuration and state under dir; nothing, with
    // why, where one is not installed or does not answer within a few seconds.
    static std::unique_ptr<PipeWireServer> start(const std::filesystem::path& dir, bool holdQuantum, std::string& why);
    // Why start cannot work here (a package missing), or nothing where it can.
    static std::optional<std::string> missing();
    ~PipeWireServer();  // ends the servers and waits for them
    // PipeWire and pipewire-pulse go away at once, as ones that crashed.
    void kill();
    PipeWireServer(const PipeWireServer&) = delete;
    PipeWireServer& operator=(const PipeWireServer&) = delete;

    // For PULSE_SERVER: pipewire-pulse's socket.
    const std::string& pulseAddress() const { return pulseAddress_; }
    // For XDG_RUNTIME_DIR: where a PipeWire client finds the server (pipewire-0).
    const std::filesystem::path& runtimeDir() const { return runtimeDir_; }

    // The sink, and its monitor for recording what the sink plays.
    static constexpr const char* kSink = "null";
    static constexpr const char* kMonitor = "null.monitor";

private:
    explicit PipeWireServer(std::filesystem::path runtimeDir);

    std::filesystem::path runtimeDir_;
    std::string pulseAddress_;
    pid_t bus_ = 0, pipewire_ = 0, sessionManager_ = 0, pulse_ = 0, keeper_ = 0;
};

}  // namespace testsupport
