// libFuzzer target: any bytes through the Standard MIDI File reader and the tempo map, as
// openSource does with a file that starts like a MIDI file. A rejection is an Error;
// anything else (a crash, a sanitizer report, a hang, unbounded memory) is a fault.

#include <cstddef>
#include <cstdint>
#include <span>

#include "midi/smf.h"
#include "midi/song.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    auto smf = engine::midi::readSmf(std::span(data, size), "fuzz.mid");
    if (!smf) return 0;
    const auto made = engine::midi::makeSong(std::move(*smf), 44100, "fuzz.mid");
    if (!made) return 0;
    const engine::midi::Song& song = *made;
    // Events must come in time order and inside the song, as the sequencer relies on.
    std::int64_t last = 0;
    for (const auto& e : song.events) {
        if (e.frame < last || e.frame > song.lengthFrames) __builtin_trap();
        // A sysex message's count and bytes lie inside what the song holds.
        if (e.status == 0xF0 && std::size_t{e.sysexOffset} + 4 > song.sysexBytes.size()) __builtin_trap();
        last = e.frame;
    }
    return 0;
}
