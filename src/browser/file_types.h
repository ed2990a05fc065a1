#pragma once
// The sound file types the type chooser offers, in the order of its list.

#include <array>
#include <string_view>

struct SoundFileType {
    std::string_view item;     // the text of the chooser's list item
    std::string_view pattern;  // what the file list then shows
};

inline constexpr std::array<SoundFileType, 4> kSoundFileTypes{{
    {"*.wav  (Wav Files)", "*.wav"},
    {"*.mid  (MIDI Music Files)", "*.mid"},
    {"*.au  (Sound Files)", "*.au"},
    {"All Sound Files", "*.mid;*.wav;*.au"},
}};

// Shows nothing that a sound file could be: the file list's pattern until a type is chosen.
inline constexpr std::string_view kNoSoundFilePattern = "*.mmmmmkjkbhbhbhlbhl";
