#pragma once
// Standard MIDI File reader: the bytes of a type 0 or type 1 file, bare or inside a RIFF "RMID"
// wrapper, into tracks of events with absolute tick times. Pure computation, any thread.
//
// Hostile input is expected (any file a user clicks): every length is checked against what is
// there, nothing is allocated beyond a small multiple of the input size, and the work is linear
// in it.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "engine/result.h"

namespace engine::midi {

// Sixteen bytes: a file may hold millions.
struct SmfEvent {
    std::uint64_t tick = 0;  // from the start of the track
    // Tempo meta: microseconds per quarter note. Sysex: where it is in Smf::sysexBytes (sysexAt).
    std::uint32_t value = 0;
    std::uint8_t status = 0;  // channel message status (0x80-0xEF), 0xF0 sysex, 0xFF meta
    std::uint8_t data1 = 0;   // meta: the meta type
    std::uint8_t data2 = 0;
};

// Meta types kept; every other meta event is skipped.
inline constexpr std::uint8_t kMetaTempo = 0x51;
inline constexpr std::uint8_t kMetaEndOfTrack = 0x2F;

struct Division {
    // Either ticks per quarter note (tempo-based time) or SMPTE: frames per second (24, 25,
    // 29 meaning 29.97 drop frame, 30) with ticksPerFrame ticks in each.
    int ticksPerQuarter = 0;
    int smpteFps = 0;
    int ticksPerFrame = 0;
    bool smpte() const { return smpteFps != 0; }
};

struct Smf {
    int format = 0;  // 0 or 1
    Division division;
    std::vector<std::vector<SmfEvent>> tracks;
    // Each sysex message's bytes after F0, without the closing F7, behind their count.
    std::vector<std::uint8_t> sysexBytes;
};

// The sysex message stored at offset in sysexBytes (as Smf keeps them).
std::span<const std::uint8_t> sysexAt(std::span<const std::uint8_t> sysexBytes, std::uint32_t offset);

// Larger files are not MIDI files anyone plays; the cap bounds what reading one allocates
// (16 bytes for each event the reader keeps and as many for the song, at most one event in two
// bytes; events of one tick that cannot be heard are not kept).
inline constexpr std::size_t kMaxMidiFileSize = 8u << 20;

// Whether bytes begin as a MIDI file ("MThd", or a RIFF file of form "RMID").
bool looksLikeMidi(std::span<const std::uint8_t> bytes);

// Error 321 "Invalid file format: <why>" for anything that is not a playable type 0 or 1 file.
// name names the file in the reason.
Result<Smf> readSmf(std::span<const std::uint8_t> bytes, const std::string& name);

}  // namespace engine::midi
