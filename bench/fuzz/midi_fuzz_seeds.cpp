// Writes the fuzzer's seed corpus into the folder given: small MIDI files of every kind the
// reader takes, and a few it rejects, built with the tests' MIDI file builder.
//
//   midi_fuzz_seeds <folder>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>

#include "midi_builder.h"

// Builds a few tracks in memory, combines them into a table of file name to bytes, and writes each
// entry as one file named by its key, without an extension. It exits with 2 on a wrong argument
// count and with 1 at the first file reported unwritable, leaving those already written.
int main(int argc, char** argv)
{
    if (argc != 2) {
        std::cerr << "usage: midi_fuzz_seeds <folder>\n";
        return 2;
    }
    using namespace testsupport;
    // Times are deltas in ticks. The second note-on has velocity 0, which ends the note, and under
    // running status it can share the first one's status byte.
    const MidiTrack song = MidiTrack()
                               .runningStatus(true)
                               .tempo(0, 600'000)
                               .programChange(0, 0, 5)
                               .noteOn(0, 0, 60, 100)
                               .noteOn(96, 0, 60, 0)
                               .controller(0, 0, 64, 127)
                               .pitchBend(10, 0, 9000)
                               .endOfTrack(0);
    // At the 480 ticks per quarter note used in type1, the tempo doubles after one beat, from 120
    // to 240 beats per minute.
    const MidiTrack conductor = MidiTrack().tempo(0, 500'000).tempo(480, 250'000).endOfTrack(0);
    const MidiTrack withSysex = MidiTrack()
                                    .sysex(0, {0x7E, 0x7F, 0x09, 0x01, 0xF7})
                                    .controller(0, 1, 7, 100)
                                    .noteOn(0, 9, 36, 120)
                                    .endOfTrack(96);

    // In track-past-end the length bytes 0, 0, 1, 0 are big-endian and claim 256 bytes, more than
    // the song's events fill.
    const std::map<std::string, Bytes> seeds{
        {"type0", midiFile(0, 96, {song})},
        {"type1", midiFile(1, 480, {conductor, song, withSysex})},
        {"smpte25", midiFile(0, smpteDivision(25, 40), {song})},
        {"smpte2997", midiFile(1, smpteDivision(29, 80), {song, withSysex})},
        {"rmid", rmid(midiFile(0, 96, {song}), {riffChunk("LIST", {'I', 'N', 'F', 'O'})})},
        {"type2", midiFile(2, 96, {song, song})},
        {"track-past-end", midiHeader(0, 1, 96) + Bytes{'M', 'T', 'r', 'k', 0, 0, 1, 0} + song.events()},
        {"unknown-chunk", midiHeader(1, 2, 96) + chunk("XFIH", {1, 2}) + chunk("MTrk", song.events())},
    };
    const std::filesystem::path folder = argv[1];
    // Accepts a folder that already exists, so a second run overwrites files of the same names and
    // leaves others alone.
    std::filesystem::create_directories(folder);
    for (const auto& [name, bytes] : seeds) {
        std::ofstream out(folder / name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        if (!out) {
            std::cerr << "cannot write " << (folder / name) << "\n";
            return 1;
        }
    }
    return 0;
}
