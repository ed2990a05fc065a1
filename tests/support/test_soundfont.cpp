// The SoundFont 2.01 layout: a RIFF "sfbk" with an INFO list, the samples ("sdta") and the
// preset, instrument and sample headers ("pdta"), each header list closed by a terminal record.

#include "test_soundfont.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <numbers>
#include <stdexcept>
#include <string>
#include <vector>

namespace testsupport {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr int kWaves = 4;
constexpr int kSampleRate = 44000;
constexpr int kPeriod = 100;  // frames: 440 Hz at kSampleRate, so its root key is A4
constexpr int kRootKey = 69;
constexpr int kPeriods = 8;   // one before the loop, six looped, one after
constexpr int kPadding = 46;  // zero frames the format asks for after every sample

// Generator numbers and values.
constexpr std::uint16_t kInstrument = 41;
constexpr std::uint16_t kAttackVolEnv = 34;
constexpr std::uint16_t kReleaseVolEnv = 38;
constexpr std::uint16_t kSampleModes = 54;
constexpr std::uint16_t kSampleId = 53;
constexpr std::uint16_t kLoopContinuously = 1;
// Timecents, 1200 * log2(seconds). FluidSynth ramps a voice's gain within its first block from
// whatever the voice object last played, so an instant attack would make two renders of one
// song differ at every onset; an attack of a few milliseconds hides that ramp.
constexpr std::int16_t k20ms = -6774;

void put16(Bytes& out, std::uint16_t v)
{
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}

void put32(Bytes& out, std::uint32_t v)
{
    put16(out, static_cast<std::uint16_t>(v));
    put16(out, static_cast<std::uint16_t>(v >> 16));
}

void putName(Bytes& out, const std::string& name)
{
    std::array<std::uint8_t, 20> field{};
    for (std::size_t i = 0; i < name.size() && i < field.size() - 1; ++i) field[i] = static_cast<std::uint8_t>(name[i]);
    out.insert(out.end(), field.begin(), field.end());
}

Bytes chunk(const char* id, const Bytes& data)
{
    Bytes out(id, id + 4);
    put32(out, static_cast<std::uint32_t>(data.size()));
    out.insert(out.end(), data.begin(), data.end());
    if (data.size() % 2) out.push_back(0);
    return out;
}

Bytes list(const char* id, const char* type, const std::vector<Bytes>& chunks)
{
    Bytes data(type, type + 4);
    for (const Bytes& c : chunks) data.insert(data.end(), c.begin(), c.end());
    return chunk(id, data);
}

Bytes text(const std::string& s)
{
    Bytes out(s.begin(), s.end());
    out.push_back(0);
    if (out.size() % 2) out.push_back(0);
    return out;
}

// Smooth waves of a few harmonics each, so that a note's onset is as clean as a real
// instrument's and two renders of the same song match as closely.
double wave(int kind, double phase)  // phase in [0, 1)
{
    const auto harmonic = [&](int n) { return std::sin(2 * std::numbers::pi * n * phase); };
    switch (kind) {
    case 0: return harmonic(1);
    case 1: return 0.7 * harmonic(1) + 0.3 * harmonic(2);
    case 2: return 0.6 * harmonic(1) + 0.4 * harmonic(3);
    default: return 0.5 * harmonic(1) + 0.3 * harmonic(2) + 0.2 * harmonic(4);
    }
}

Bytes samples()
{
    Bytes out;
    for (int kind = 0; kind < kWaves; ++kind) {
        for (int i = 0; i < kPeriod * kPeriods; ++i) {
            const double value = 0.5 * wave(kind, static_cast<double>(i % kPeriod) / kPeriod);
            put16(out, static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(value * 32767))));
        }
        for (int i = 0; i < kPadding; ++i) put16(out, 0);
    }
    return out;
}

Bytes presetHeaders()
{
    Bytes out;
    std::uint16_t bag = 0;
    for (int program = 0; program < 128; ++program) {
        putName(out, "Program " + std::to_string(program));
        put16(out, static_cast<std::uint16_t>(program));
        put16(out, 0);
        put16(out, bag++);
        put32(out, 0), put32(out, 0), put32(out, 0);
    }
    putName(out, "Drums");
    put16(out, 0);
    put16(out, 128);
    put16(out, bag++);
    put32(out, 0), put32(out, 0), put32(out, 0);
    putName(out, "EOP");
    put16(out, 0), put16(out, 0), put16(out, bag);
    put32(out, 0), put32(out, 0), put32(out, 0);
    return out;
}

// One zone a preset, each with one generator: its instrument.
Bytes presetBags()
{
    Bytes out;
    for (std::uint16_t zone = 0; zone <= 129; ++zone) put16(out, zone), put16(out, 0);
    return out;
}

Bytes presetGenerators()
{
    Bytes out;
    for (int program = 0; program < 128; ++program)
        put16(out, kInstrument), put16(out, static_cast<std::uint16_t>(program % kWaves));
    put16(out, kInstrument), put16(out, 0);  // the drums
    put16(out, 0), put16(out, 0);
    return out;
}

Bytes instruments()
{
    Bytes out;
    for (std::uint16_t i = 0; i <= kWaves; ++i) {
        putName(out, i < kWaves ? "Wave " + std::to_string(i) : "EOI");
        put16(out, i);
    }
    return out;
}

// One zone an instrument: attack, release, looping, then the sample, which must come last.
constexpr std::uint16_t kGeneratorsPerZone = 4;

Bytes instrumentBags()
{
    Bytes out;
    for (std::uint16_t zone = 0; zone <= kWaves; ++zone)
        put16(out, static_cast<std::uint16_t>(zone * kGeneratorsPerZone)), put16(out, 0);
    return out;
}

Bytes instrumentGenerators()
{
    Bytes out;
    for (std::uint16_t i = 0; i < kWaves; ++i) {
        put16(out, kAttackVolEnv), put16(out, static_cast<std::uint16_t>(k20ms));
        put16(out, kReleaseVolEnv), put16(out, static_cast<std::uint16_t>(k20ms));
        put16(out, kSampleModes), put16(out, kLoopContinuously);
        put16(out, kSampleId), put16(out, i);
    }
    put16(out, 0), put16(out, 0);
    return out;
}

Bytes sampleHeaders()
{
    Bytes out;
    for (std::uint32_t i = 0; i < kWaves; ++i) {
        const std::uint32_t start = i * (kPeriod * kPeriods + kPadding);
        putName(out, "Wave " + std::to_string(i));
        put32(out, start);
        put32(out, start + kPeriod * kPeriods);
        put32(out, start + kPeriod);
        put32(out, start + kPeriod * (kPeriods - 1));
        put32(out, kSampleRate);
        out.push_back(kRootKey);
        out.push_back(0);  // pitch correction
        put16(out, 0);     // no linked sample
        put16(out, 1);     // mono
    }
    putName(out, "EOS");
    out.insert(out.end(), 26, 0);
    return out;
}

Bytes emptyModulators() { return Bytes(10, 0); }

}  // namespace

void writeTestSoundFont(const std::filesystem::path& file)
{
    Bytes version;
    put16(version, 2), put16(version, 1);
    const Bytes info = list(
        "LIST", "INFO", {chunk("ifil", version), chunk("isng", text("EMU8000")), chunk("INAM", text("Test waves"))});
    const Bytes sdta = list("LIST", "sdta", {chunk("smpl", samples())});
    const Bytes pdta =
        list("LIST", "pdta",
             {chunk("phdr", presetHeaders()), chunk("pbag", presetBags()), chunk("pmod", emptyModulators()),
              chunk("pgen", presetGenerators()), chunk("inst", instruments()), chunk("ibag", instrumentBags()),
              chunk("imod", emptyModulators()), chunk("igen", instrumentGenerators()), chunk("shdr", sampleHeaders())});
    const Bytes whole = list("RIFF", "sfbk", {info, sdta, pdta});
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(whole.data()), static_cast<std::streamsize>(whole.size()));
    if (!out) throw std::runtime_error("cannot write " + file.string());
}

}  // namespace testsupport
