#pragma once
// Every format libsndfile reads (WAV, AU, AIFF, FLAC, Ogg, MP3), streamed: frames are decoded
// as read() asks for them, never the whole file at open.

#include <filesystem>
#include <memory>

#include "engine/result.h"
#include "engine/source.h"
#include "unique_fd.h"

namespace engine {

// Opens the file behind fd, which it keeps open for as long as the source lives. Error 321
// with the reason when libsndfile does not take the contents, 75 when the file cannot be read.
// file names the file in those messages.
Result<std::unique_ptr<Source>> openSndfileSource(UniqueFd fd, const std::filesystem::path& file);

}  // namespace engine
