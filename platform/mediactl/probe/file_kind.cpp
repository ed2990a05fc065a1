#include "file_kind.h"

#include <cstring>
#include <fstream>

namespace probe {

bool looksLikeMidi(const std::string& file)
{
    char head[12] = {};
    std::ifstream in(file, std::ios::binary);
    in.read(head, sizeof head);
    return std::memcmp(head, "MThd", 4) == 0
        || (std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "RMID", 4) == 0);
}

}  // namespace probe
