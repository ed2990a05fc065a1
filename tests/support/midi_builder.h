#pragma once
// Standard MIDI Files built byte by byte, so that tests state exactly what a file holds:
// type 0 or 1, ticks per quarter or SMPTE time, tempo changes, running status, sysex, and the
// RIFF "RMID" wrapper; also the broken forms a reader must reject.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace testsupport {

using Bytes = std::vector<std::uint8_t>;

// A variable-length quantity as files store delta times and lengths.
Bytes vlq(std::uint32_t value);

// One MTrk chunk's events. Every event starts with its delta time in ticks from the one
// before. With running status on, a channel message whose status equals the previous one
// leaves its status byte out.
class MidiTrack {
public:
    MidiTrack& runningStatus(bool on);

    MidiTrack& noteOn(std::uint32_t delta, int channel, int key, int velocity);
    MidiTrack& noteOff(std::uint32_t delta, int channel, int key, int velocity = 64);
    MidiTrack& controller(std::uint32_t delta, int channel, int number, int value);
    MidiTrack& programChange(std::uint32_t delta, int channel, int program);
    MidiTrack& pitchBend(std::uint32_t delta, int channel, int value);  // 0..16383, 8192 centre
    MidiTrack& tempo(std::uint32_t delta, std::uint32_t microsecondsPerQuarter);
    MidiTrack& meta(std::uint32_t delta, int type, const Bytes& data);
    MidiTrack& sysex(std::uint32_t delta, const Bytes& dataAfterF0);  // include the closing F7
    MidiTrack& endOfTrack(std::uint32_t delta);
    MidiTrack& raw(const Bytes& bytes);  // appended as they are

    const Bytes& events() const { return bytes_; }

private:
    MidiTrack& channelMessage(std::uint32_t delta, std::uint8_t status, std::initializer_list<std::uint8_t> data);

    Bytes bytes_;
    bool running_ = false;
    std::uint8_t lastStatus_ = 0;
};

// The division word for SMPTE time: frames per second (24, 25, 29, 30) and ticks per frame.
std::uint16_t smpteDivision(int framesPerSecond, int ticksPerFrame);

// A chunk: four-character id, big-endian length, data.
Bytes chunk(const std::string& id, const Bytes& data);

// "MThd" with format, track count and division, then one "MTrk" chunk per track.
Bytes midiFile(int format, std::uint16_t division, const std::vector<MidiTrack>& tracks);

// The same with the header's track count given separately (to state more than there are).
Bytes midiHeader(int format, int trackCount, std::uint16_t division);

// A RIFF chunk: four-character id, little-endian length, data, a pad byte to an even length.
Bytes riffChunk(const std::string& id, const Bytes& data);

// A RIFF file of form "RMID" whose "data" chunk holds smf; extra RIFF chunks go before it.
Bytes rmid(const Bytes& smf, const std::vector<Bytes>& chunksBefore = {});

Bytes operator+(Bytes a, const Bytes& b);

}  // namespace testsupport
