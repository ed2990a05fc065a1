#pragma once
// Reading back what a sink's monitor or SDL's disk driver recorded, and telling it in a
// failure's message.

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "position_code.h"

namespace testsupport {

// The samples of a raw file of Sample.
template <typename Sample>
std::vector<Sample> readRaw(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<Sample> samples(bytes.size() / sizeof(Sample));
    std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(Sample));
    return samples;
}

inline std::string describe(const std::vector<HeardRun>& runs)
{
    std::string text;
    for (const HeardRun& run : runs)
        text += "[" + std::to_string(run.first) + ".." + std::to_string(run.last) + ", gap " +
                std::to_string(run.longestGap) + ", skipped " + std::to_string(run.skipped) + ", repeated " +
                std::to_string(run.repeated) + "] ";
    return text;
}

}  // namespace testsupport
