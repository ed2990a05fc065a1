// Writes sound files of every container and encoding the program is meant to open, small enough
// for the fuzzer to mutate, into the folder given: the open-file fuzzer's seeds beside the MIDI
// ones that midi_fuzz_seeds writes. Written through libsndfile as the tests write theirs.
//
//   sound_fuzz_seeds <folder>

#include <filesystem>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

#include <sndfile.h>

#include "sound_files.h"

namespace {

struct Seed {
    const char* name;
    int format;
    int sampleRate;
    int channels;
};

// Containers and encodings as users meet them, a few frames each.
const std::vector<Seed> kSeeds = {
    {"pcm16.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2},
    {"pcm8.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 8000, 1},
    {"pcm24.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 48000, 2},
    {"pcm32.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_32, 22050, 1},
    {"float.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 44100, 2},
    {"double.wav", SF_FORMAT_WAV | SF_FORMAT_DOUBLE, 11025, 1},
    {"ulaw.wav", SF_FORMAT_WAV | SF_FORMAT_ULAW, 8000, 1},
    {"alaw.wav", SF_FORMAT_WAV | SF_FORMAT_ALAW, 8000, 1},
    {"ima.wav", SF_FORMAT_WAV | SF_FORMAT_IMA_ADPCM, 22050, 2},
    {"msadpcm.wav", SF_FORMAT_WAV | SF_FORMAT_MS_ADPCM, 22050, 1},
    {"gsm.wav", SF_FORMAT_WAV | SF_FORMAT_GSM610, 8000, 1},
    {"ext.wav", SF_FORMAT_WAVEX | SF_FORMAT_PCM_16, 44100, 6},
    {"rf64.wav", SF_FORMAT_RF64 | SF_FORMAT_PCM_16, 44100, 2},
    {"pcm16.au", SF_FORMAT_AU | SF_FORMAT_PCM_16, 8000, 1},
    {"ulaw.au", SF_FORMAT_AU | SF_FORMAT_ULAW, 8000, 1},
    {"float.au", SF_FORMAT_AU | SF_FORMAT_FLOAT, 44100, 2},
    {"pcm16.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 44100, 2},
    {"flac16.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 44100, 2},
    {"vorbis.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 22050, 1},
};

constexpr int kFrames = 300;

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::cerr << "usage: sound_fuzz_seeds <folder>\n";
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    std::filesystem::create_directories(folder);
    try {
        for (const Seed& seed : kSeeds)
            testsupport::writeSound(folder / seed.name, {seed.format, seed.sampleRate, seed.channels},
                                    testsupport::testSignal(kFrames, seed.channels));
        // Not sound files at all: one that only starts like a RIFF file, and plain text.
        testsupport::writeBytes(folder / "riff-only.wav", {'R', 'I', 'F', 'F', 4, 0, 0, 0, 'W', 'A', 'V', 'E'});
        testsupport::writeText(folder / "text.au", "not a sound file\n");
    } catch (const std::exception& e) {
        std::cerr << e.what() << "\n";
        return 1;
    }
    return 0;
}
