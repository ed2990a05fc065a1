#pragma once
// A private PulseAudio server whose only sink is a null sink (it plays to nothing, in real
// time), for measuring the player through a real sound server. A stream of silence of its own
// (pacat) keeps the sink running, as a sound card's is. Started and ended by the benchmark;
// never the user's own server.

#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace bench {

class PulseNullSink {
public:
    // Starts the server with its runtime and state under dir; nothing, with why, where
    // pulseaudio is not installed or does not answer within a few seconds.
    static std::unique_ptr<PulseNullSink> start(const std::filesystem::path& dir, std::string& why);
    ~PulseNullSink();  // ends the server and waits for it
    PulseNullSink(const PulseNullSink&) = delete;
    PulseNullSink& operator=(const PulseNullSink&) = delete;

    // For PULSE_SERVER.
    const std::string& address() const { return address_; }
    // The latency the server reports for this process's stream: what it buffers of the stream
    // and what the sink adds, in ms; nothing if no stream of this process plays.
    std::optional<double> streamLatencyMs() const;

private:
    PulseNullSink(pid_t pid, std::string address) : pid_(pid), address_(std::move(address)) {}

    pid_t pid_;
    pid_t keeper_ = 0;  // the silent stream's pacat
    std::string address_;
};

}  // namespace bench
