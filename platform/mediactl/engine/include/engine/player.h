#pragma once
// The player: one open source, a decode thread reading it ahead into a lock-free ring, and an
// output whose callback only copies out of the ring.
//
// Every member is called on the UI thread (the thread that made the player; where thread
// checks are on, a call from another stops the program) and none blocks for longer than it
// takes to open a file or the device: commands are posted to the decode thread, which is waited
// on for a few milliseconds at most. Play and seek return once the decode thread has the first
// device buffer of what they asked for ready (or that time has passed), so the device's next
// callback plays it; of plays and seeks closer together than a person gives them, only the
// first waits (the decode thread makes only the last), and stop waits for nothing. A source
// stuck in a read (a stalled network or USB file system) stops the position, never the caller;
// destroying the player then leaves the decode thread behind, holding what it uses, until the
// read returns. Position is computed from the frames the output
// has really taken, less its latency; it is exact in milliseconds on the manual output.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "engine/output.h"
#include "engine/source.h"

namespace engine {

enum class PlayState { Closed, Stopped, Playing, Paused };

// Every start, stop, pause, seek and switch to another file fades over this long: out of the
// sound that was playing, then into the new, so that none clicks. While a fade out plays the
// position stays where the seek or the stop put it.
inline constexpr int kFadeMs = 5;

class Player {
public:
    // The output is opened when play first needs it.
    explicit Player(std::unique_ptr<Output> output);
    ~Player();
    Player(const Player&) = delete;
    Player& operator=(const Player&) = delete;

    // Starts loading the SoundFont in the background (see SourceContext::preloadMidi).
    void preloadSoundFont();

    // Opens file (a host path), stopped at its start. On failure throws automation::RuntimeError
    // and keeps what was open, still playing if it was; a sound no device can play (its rate or
    // channel count) is refused here with 321, from the file alone, whether a device was ever
    // opened or not. A new file stops the old sound at once.
    void open(const std::filesystem::path& file);
    // The same with a source already opened (on any thread) from sourceContext(): only the
    // check that a device can play it is left, so this never waits on the file system. The decode thread owns it from
    // here on and destroys it, perhaps after the player has gone.
    void open(std::unique_ptr<Source> source);
    void close();

    // What the player's sources are opened from; a worker opening a file holds it, so that it
    // outlives the player when the worker does.
    std::shared_ptr<SourceContext> sourceContext() const;

    // Plays from the position; at the end, from the start. Throws RuntimeError 68 "Device
    // unavailable" with a message a user understands when the output cannot be opened; the
    // player stays usable.
    void play();
    // Stopped or paused, the player costs nothing: the decode thread sleeps until told
    // something, and the output lets its device sleep (Output::idle).
    void pause();
    void stop();                 // pauses and returns to the start
    void seek(std::int32_t ms);  // clamped to 0 and the length; keeps playing if it was

    // The gain of every sound played, from 0 (silent) to 1 (as the file holds it); a value
    // beyond is taken as the nearer of the two, and one that is not a number throws
    // RuntimeError 380. Heard within a few milliseconds, reached along the same fade; kept
    // across files and devices for the player's life. volume() is the value taken.
    void setVolume(double gain);
    double volume() const;

    PlayState state() const;
    // The source's length; once play has reached the end of a source whose data ended before
    // its stated length (cut short, shrinking as it played, rewritten as another sound), where
    // it ended.
    std::int32_t lengthMs() const;
    // The position in milliseconds; equal to lengthMs() once play has reached the end.
    std::int32_t positionMs() const;

    // Called by the UI thread's timer: notices the end of play (the player then stands at
    // the end, Stopped) and returns true once when it did.
    bool pollEnd();
    // Called by the UI thread's timer: notices that the output's device has gone. The player
    // then closes it and, if it was playing, stands Paused where play was heard, the file still
    // open; the next play opens a device again (and throws 68 while there is none). Returns
    // true once when it did. A sound server that went away with another output behind it
    // (Output::fallsBack) is not told: play goes on there from where it was heard (paused, on
    // the next play), and this returns false, unless that output cannot be opened either.
    bool pollDevice();

    // Frames the device asked for while playing that the decode thread had not made in time
    // (underruns, played as silence), since the player was made. For benchmarks.
    std::uint64_t unfilledFrames() const;

    // The output's format once open (for the probe and tests).
    AudioFormat outputFormat() const;
    Output& output();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace engine
