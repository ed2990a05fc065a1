#pragma once
// A private PulseAudio server whose only sink is a null sink (it plays to nothing, in real
// time, 16-bit stereo at 44.1 kHz), for testing and measuring the player through a real sound
// server. A stream of silence of its own (pacat) keeps the sink running, as a sound card's is.
// Started and ended by the test or benchmark; never the user's own server.

#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace testsupport {

class PulseNullSink {
public:
    // Starts the server with its runtime and state under dir; nothing, with why, where
    // pulseaudio is not installed or does not answer within a few seconds.
    static std::unique_ptr<PulseNullSink> start(const std::filesystem::path& dir, std::string& why);
    // Why start cannot work here (a package missing), or nothing where it can.
    static std::optional<std::string> missing();
    ~PulseNullSink();  // ends the server and waits for it
    // The server goes away at once, as one that crashed, with its silent stream.
    void kill();
    PulseNullSink(const PulseNullSink&) = delete;
    PulseNullSink& operator=(const PulseNullSink&) = delete;

    // For PULSE_SERVER.
    const std::string& address() const { return address_; }
    // The latency the server reports for this process's stream: what it buffers of the stream
    // and what the sink adds, in ms; nothing if no stream of this process plays.
    std::optional<double> streamLatencyMs() const;

    // The sink's monitor, for recording what the sink plays.
    static constexpr const char* kMonitor = "null.monitor";

private:
    PulseNullSink(pid_t pid, std::string address) : pid_(pid), address_(std::move(address)) {}

    pid_t pid_;
    pid_t keeper_ = 0;  // the silent stream's pacat
    std::string address_;
};

// What the sink plays, recorded from its monitor (parec) into a file of raw 16-bit stereo
// frames at 44.1 kHz, from a moment after start returns until destruction.
class MonitorRecording {
public:
    // Nothing, with why, where parec does not record within a few seconds.
    static std::unique_ptr<MonitorRecording> start(const PulseNullSink& server, const std::filesystem::path& file,
                                                   std::string& why);
    // The same from the null sink of the server at serverAddress (PipeWire's pipewire-pulse).
    static std::unique_ptr<MonitorRecording> start(const std::string& serverAddress, const std::filesystem::path& file,
                                                   std::string& why);
    ~MonitorRecording();  // ends parec and waits for it: the file is complete
    MonitorRecording(const MonitorRecording&) = delete;
    MonitorRecording& operator=(const MonitorRecording&) = delete;

private:
    explicit MonitorRecording(pid_t pid) : pid_(pid) {}
    pid_t pid_;
};

}  // namespace testsupport
