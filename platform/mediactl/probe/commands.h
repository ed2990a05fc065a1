#pragma once
// The probe's commands. Paths are host paths. Each prints JSON lines and returns the exit
// status: 0 when all went well. renderFile and playFile raise automation::RuntimeError for a
// file they cannot take; openFiles prints each file's error and goes on with the next.

#include <string>
#include <vector>

namespace probe {

// Opens each file as the control does (a player over a manual output, one SoundFont for all)
// and prints its length and the time the open took.
int openFiles(const std::vector<std::string>& files);

// Renders the whole file through the player into a 32-bit float WAV, at rate (0: the file's);
// out kDiscard drops the frames instead, as sox's null file does.
inline constexpr const char* kDiscard = "-n";
int renderFile(const std::string& file, const std::string& out, int rate);

// Plays the file in real time through SDL for up to seconds, polling the position as the
// control does, and prints the CPU time and memory it took.
int playFile(const std::string& file, double seconds);

}  // namespace probe
