#include "file_kind.h"

#include <array>
#include <cstdint>
#include <fstream>

#include "midi/smf.h"

namespace probe {

bool looksLikeMidi(const std::string& file)
{
    std::array<char, 12> head{};
    std::ifstream in(file, std::ios::binary);
    in.read(head.data(), head.size());
    const auto got = static_cast<std::size_t>(in.gcount());
    return engine::midi::looksLikeMidi(std::span(reinterpret_cast<const std::uint8_t*>(head.data()), got));
}

}  // namespace probe
