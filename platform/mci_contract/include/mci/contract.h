#pragma once
// The media control's contract: the class name the host creates it by, the dispatch ids of its
// members, the indexes of its events and the numbers of its modes. The host (src/playback,
// src/desktop) reaches the control only through these numbers, over automation::Dispatch; the
// control (platform/mediactl/control) answers to them; the plugin's metadata is made from
// kClassName when the control is built. No dependencies, so that each side includes it alone.
// Everything here happens on the UI thread.

#include <cstdint>

namespace mci {

inline constexpr const char* kClassName = "Lorrowin.MCIWnd";

// Members, by dispatch id (an automation::DispId).
namespace dispid {
// put: a drive-form path ("c:\home\ann\a.wav") to open, "" to close; a file prepared (40) and
// answered is taken at once, with the error its open gave if it gave one; any other is opened
// here, waiting on the file system. get: the name as it was put, "" when none is open.
inline constexpr std::uint32_t FileName = 14;
// get: milliseconds (Int32).
inline constexpr std::uint32_t Length = 15;
// get: milliseconds (Int32), equal to the length at the end. put: milliseconds to seek to, as
// the trackbar does (clamped to the media; nothing when no file is open).
inline constexpr std::uint32_t Position = 20;
// get: the position in milliseconds as decimal digits ("1500").
inline constexpr std::uint32_t PositionText = 21;
// get: Int32, a Mode.
inline constexpr std::uint32_t Mode = 22;
// put: kPlay, kPause or kStop, each as the control's own button does it (nothing when no file
// is open, or when already so); other text is 380.
inline constexpr std::uint32_t Command = 23;
// get/put: a Double, the gain of every sound from 0 (silent) to 1 (as the file holds it, the
// value at start); a value beyond is taken as the nearer of the two, one that is not a number
// is 380; heard within a few milliseconds without a click, and kept for the control's life,
// whatever file is open or none. get: the value taken.
inline constexpr std::uint32_t Volume = 24;
// put: a drive-form path to open on a worker, so that putting it as the file name afterwards
// waits on nothing; "" or another path abandons the one before, whose answer is dropped.
// get: the path being prepared or answered, "" when none.
inline constexpr std::uint32_t PrepareFileName = 40;
}  // namespace dispid

inline constexpr const char* kPlay = "Play";
inline constexpr const char* kPause = "Pause";
inline constexpr const char* kStop = "Stop";

// The mode, as the classic MCI numbers it.
enum class Mode : std::int32_t { NotOpen = 524, Stopped = 525, Playing = 526, Paused = 529 };

// Events, by index in the control's event set; each has one argument and is raised last, with
// the control's state complete, so that a handler that reads the control back finds it
// consistent.
namespace event {
// Int32, the position in ms. Raised while play moves the position (checked four times a
// second), when the user seeks, when play stops or pauses, once when play reaches the end, when
// the sound device is lost while playing (play then pauses where it was heard and a message
// says so), and just after a file is opened (once the put has returned), which puts the
// position at its start: the host's displays follow every file as it is chosen, the same one
// again too.
inline constexpr int PositionChange = 12;
// Text, the path: the open of the path being prepared has answered, opened or failed; never
// raised for one abandoned.
inline constexpr int Prepared = 13;
// Int32, the mode: raised when the mode changes and whenever a file is opened or closed.
inline constexpr int StatusUpdate = 14;
// Int32, the position reached in ms: the position jumped, by a seek of the user's or through
// the position, not by play moving it.
inline constexpr int Seeked = 15;
}  // namespace event

}  // namespace mci
