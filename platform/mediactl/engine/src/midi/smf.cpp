#include "smf.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "fold.h"
#include "sources/file_errors.h"

namespace engine::midi {
namespace {

class Bytes {
public:
    explicit Bytes(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    std::size_t position() const { return pos_; }
    std::size_t remaining() const { return bytes_.size() - pos_; }
    bool atEnd() const { return pos_ >= bytes_.size(); }

    std::optional<std::uint8_t> peek() const
    {
        if (atEnd()) return std::nullopt;
        return bytes_[pos_];
    }
    std::optional<std::uint8_t> u8()
    {
        if (atEnd()) return std::nullopt;
        return bytes_[pos_++];
    }
    std::optional<std::uint32_t> be(int count)
    {
        if (remaining() < static_cast<std::size_t>(count)) return std::nullopt;
        std::uint32_t v = 0;
        for (int i = 0; i < count; ++i) v = (v << 8) | bytes_[pos_++];
        return v;
    }
    std::optional<std::uint32_t> le32()
    {
        if (remaining() < 4) return std::nullopt;
        std::uint32_t v = 0;
        for (int i = 3; i >= 0; --i) v = (v << 8) | bytes_[pos_ + static_cast<std::size_t>(i)];
        pos_ += 4;
        return v;
    }
    bool tag(const char* fourcc)
    {
        if (remaining() < 4 || std::memcmp(bytes_.data() + pos_, fourcc, 4) != 0) return false;
        pos_ += 4;
        return true;
    }
    // A variable-length quantity: at most four bytes, seven bits each, so below 2^28.
    std::optional<std::uint32_t> vlq()
    {
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i) {
            const auto b = u8();
            if (!b) return std::nullopt;
            v = (v << 7) | (*b & 0x7Fu);
            if (!(*b & 0x80)) return v;
        }
        return std::nullopt;
    }
    std::span<const std::uint8_t> take(std::size_t count)
    {
        auto part = bytes_.subspan(pos_, count);
        pos_ += count;
        return part;
    }
    void skip(std::size_t count) { pos_ += count; }

private:
    std::span<const std::uint8_t> bytes_;
    std::size_t pos_ = 0;
};

// Events of one tick that are folded at once, at the least.
constexpr std::size_t kFoldEvery = 4096;

// What reading one event of a track leaves: more events, or the end of the track.
enum class TrackGoes { On, Ended };

class Reader {
public:
    explicit Reader(const std::string& name) : name_(name) {}

    Result<Smf> read(std::span<const std::uint8_t> bytes)
    {
        if (bytes.size() > kMaxMidiFileSize) return fail("is too large to be a MIDI file");
        if (bytes.size() >= 12 && std::memcmp(bytes.data(), "RIFF", 4) == 0) {
            Result<std::span<const std::uint8_t>> inner = unwrapRiff(bytes);
            if (!inner) return inner.error();
            bytes = *inner;
        }

        Bytes in(bytes);
        if (!in.tag("MThd")) return fail("is not a MIDI file");
        const auto headerSize = in.be(4);
        if (!headerSize || *headerSize < 6 || *headerSize > in.remaining()) return damaged("its header is incomplete");
        Smf smf;
        smf.format = static_cast<int>(*in.be(2));
        const std::uint32_t trackCount = *in.be(2);
        const std::uint32_t division = *in.be(2);
        in.skip(*headerSize - 6);

        if (smf.format == 2)
            return invalidFormat("MIDI files of type 2 (sequences of separate songs) cannot be played");
        if (smf.format > 2) return fail("is a MIDI file of an unknown type (" + std::to_string(smf.format) + ")");
        Result<Division> timeDivision = readDivision(division);
        if (!timeDivision) return timeDivision.error();
        smf.division = *timeDivision;

        // Tracks as far as the file holds them: a header that promises more is not trusted.
        while (smf.tracks.size() < trackCount && in.remaining() >= 8) {
            const bool isTrack = in.tag("MTrk");
            if (!isTrack) in.skip(4);
            const std::uint32_t size = *in.be(4);
            const std::size_t number = smf.tracks.size() + 1;
            if (size > in.remaining()) {
                if (!isTrack) break;  // a foreign chunk cut short at the end: nothing more to read
                return damaged("track " + std::to_string(number) + " runs past the end of the file");
            }
            auto body = in.take(size);
            if (!isTrack) continue;
            Result<std::vector<SmfEvent>> track = readTrack(body, number, smf.sysexBytes);
            if (!track) return track.error();
            smf.tracks.push_back(std::move(*track));
        }
        if (smf.tracks.empty()) return damaged("it holds no tracks");
        return smf;
    }

private:
    Error fail(const std::string& why) const { return invalidFormat(name_ + " " + why); }
    Error damaged(const std::string& why) const { return fail("is a damaged MIDI file: " + why); }

    // The SMF inside a RIFF "RMID" file: its "data" chunk.
    Result<std::span<const std::uint8_t>> unwrapRiff(std::span<const std::uint8_t> bytes) const
    {
        Bytes in(bytes);
        in.tag("RIFF");
        in.skip(4);  // the RIFF size; the chunks themselves are checked against the file
        if (!in.tag("RMID")) return fail("is not a MIDI file");
        while (in.remaining() >= 8) {
            const bool isData = in.tag("data");
            if (!isData) in.skip(4);
            const std::uint32_t size = *in.le32();
            if (size > in.remaining()) return damaged("its MIDI data runs past the end of the file");
            if (isData) return in.take(size);
            const std::size_t padded = std::size_t{size} + (size & 1u);  // RIFF chunks keep even lengths
            in.skip(std::min(padded, in.remaining()));
        }
        return fail("is a RIFF MIDI file that holds no MIDI data");
    }

    Result<Division> readDivision(std::uint32_t division) const
    {
        Division d;
        if (division & 0x8000u) {
            const int fps = -static_cast<int>(static_cast<std::int8_t>(division >> 8));
            d.ticksPerFrame = static_cast<int>(division & 0xFFu);
            if (fps != 24 && fps != 25 && fps != 29 && fps != 30)
                return damaged("its SMPTE time division states " + std::to_string(fps) + " frames per second");
            if (d.ticksPerFrame == 0) return damaged("its SMPTE time division has no ticks per frame");
            d.smpteFps = fps;
        } else {
            d.ticksPerQuarter = static_cast<int>(division);
            if (d.ticksPerQuarter == 0) return damaged("its time division is zero ticks per quarter note");
        }
        return d;
    }

    // One track's events, each read by the reader of its kind.
    Result<std::vector<SmfEvent>> readTrack(std::span<const std::uint8_t> body, std::size_t number,
                                            std::vector<std::uint8_t>& sysexBytes)
    {
        Track track{Bytes(body), "track " + std::to_string(number), 0, 0, {}};
        // Events of one tick sound at one instant: what cannot be heard goes as soon as the tick
        // is read, and while a tick's events pile up, so that a file of millions of notes at one
        // tick costs little memory. Folding again what was folded changes nothing.
        std::size_t tickStart = 0;
        std::size_t foldAt = kFoldEvery;
        while (!track.in.atEnd()) {
            const auto delta = track.in.vlq();
            if (!delta) return damaged(track.where + " ends in the middle of an event");
            if (*delta > 0) {
                folder_.fold(track.events, tickStart);
                tickStart = track.events.size();
                foldAt = kFoldEvery;
            } else if (track.events.size() - tickStart >= foldAt) {
                folder_.fold(track.events, tickStart);
                foldAt = std::max(kFoldEvery, 2 * (track.events.size() - tickStart));  // linear in all
            }
            track.tick += *delta;
            const auto first = track.in.peek();
            if (!first) return damaged(track.where + " ends in the middle of an event");
            Result<TrackGoes> read = *first == 0xFF                     ? readMeta(track)
                                     : *first == 0xF0 || *first == 0xF7 ? readSysex(track, sysexBytes)
                                                                        : readChannelMessage(track);
            if (!read) return read.error();
            if (*read == TrackGoes::Ended) break;  // whatever follows the end of a track is not part of it
        }
        folder_.fold(track.events, tickStart);
        track.events.shrink_to_fit();
        return std::move(track.events);
    }

    struct Track {
        Bytes in;
        std::string where;  // "track N", for the reasons
        std::uint64_t tick = 0;
        std::uint8_t running = 0;  // running status; 0 for none
        std::vector<SmfEvent> events;
    };

    // FF type length data: keeps tempo changes and the end of the track.
    Result<TrackGoes> readMeta(Track& track) const
    {
        Bytes& in = track.in;
        in.skip(1);
        const auto type = in.u8();
        const auto length = in.vlq();
        if (!type || !length || *length > in.remaining())
            return damaged(track.where + " has an event that runs past its end");
        const auto data = in.take(*length);
        SmfEvent e{.tick = track.tick, .status = 0xFF, .data1 = *type};
        if (*type == kMetaEndOfTrack) {
            track.events.push_back(e);
            return TrackGoes::Ended;
        }
        if (*type == kMetaTempo && data.size() >= 3) {
            e.value = (std::uint32_t{data[0]} << 16) | (std::uint32_t{data[1]} << 8) | data[2];
            track.events.push_back(e);
        }
        return TrackGoes::On;
    }

    // F0 or F7, length, bytes. Only whole F0 ... F7 messages go to the synthesizer; F7 escapes
    // and split messages carry nothing a General MIDI synthesizer uses.
    Result<TrackGoes> readSysex(Track& track, std::vector<std::uint8_t>& sysexBytes) const
    {
        Bytes& in = track.in;
        const std::uint8_t first = *in.u8();
        const auto length = in.vlq();
        if (!length || *length > in.remaining())
            return damaged(track.where + " has a system exclusive message that runs past its end");
        const auto data = in.take(*length);
        track.running = 0;
        if (first == 0xF0 && !data.empty() && data.back() == 0xF7) {
            track.events.push_back(
                {.tick = track.tick, .value = static_cast<std::uint32_t>(sysexBytes.size()), .status = 0xF0});
            const auto count = static_cast<std::uint32_t>(data.size() - 1);
            for (int shift = 0; shift < 32; shift += 8) sysexBytes.push_back(static_cast<std::uint8_t>(count >> shift));
            sysexBytes.insert(sysexBytes.end(), data.begin(), data.end() - 1);
        }
        return TrackGoes::On;
    }

    // A channel message, with its status byte or in running status.
    Result<TrackGoes> readChannelMessage(Track& track) const
    {
        Bytes& in = track.in;
        std::uint8_t status = track.running;
        if (*in.peek() & 0x80) {
            status = *in.u8();
            if (status >= 0xF0) return damaged(track.where + " holds a system message that has no place in a file");
            track.running = status;
        } else if (track.running == 0) {
            return damaged(track.where + " holds data bytes that belong to no message");
        }
        const int kind = status & 0xF0;
        const int dataCount = (kind == 0xC0 || kind == 0xD0) ? 1 : 2;
        std::uint8_t data[2] = {0, 0};
        for (int i = 0; i < dataCount; ++i) {
            const auto b = in.u8();
            if (!b) return damaged(track.where + " ends in the middle of an event");
            if (*b & 0x80) return damaged(track.where + " holds a message with a missing data byte");
            data[i] = *b;
        }
        track.events.push_back({.tick = track.tick, .status = status, .data1 = data[0], .data2 = data[1]});
        return TrackGoes::On;
    }

    const std::string& name_;
    InstantFolder folder_;  // one for every track: its tables are not small
};

}  // namespace

bool looksLikeMidi(std::span<const std::uint8_t> bytes)
{
    if (bytes.size() >= 4 && std::memcmp(bytes.data(), "MThd", 4) == 0) return true;
    return bytes.size() >= 12 && std::memcmp(bytes.data(), "RIFF", 4) == 0 &&
           std::memcmp(bytes.data() + 8, "RMID", 4) == 0;
}

std::span<const std::uint8_t> sysexAt(std::span<const std::uint8_t> sysexBytes, std::uint32_t offset)
{
    if (std::size_t{offset} + 4 > sysexBytes.size()) return {};
    std::uint32_t count = 0;
    for (int i = 3; i >= 0; --i) count = (count << 8) | sysexBytes[offset + static_cast<std::uint32_t>(i)];
    return sysexBytes.subspan(offset + 4, std::min<std::size_t>(count, sysexBytes.size() - offset - 4));
}

Result<Smf> readSmf(std::span<const std::uint8_t> bytes, const std::string& name) { return Reader(name).read(bytes); }

}  // namespace engine::midi
