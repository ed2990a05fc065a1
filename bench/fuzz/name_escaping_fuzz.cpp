// libFuzzer target: any bytes as a host file name through shownName and back. What must hold
// (a fault traps): hostName(shownName(name)) is the name, whatever its bytes; the shown name
// holds no backslash (it is the separator of drive paths); a name with neither a backslash nor
// a mark's first byte is shown as it is.

#include <cstddef>
#include <cstdint>
#include <string>

#include "hostfs/listing.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string name(reinterpret_cast<const char*>(data), size);
    const std::string shown = hostfs::shownName(name);
    if (hostfs::hostName(shown) != name) __builtin_trap();
    if (shown.find('\\') != std::string::npos) __builtin_trap();
    if (name.find_first_of("\\\xE2") == std::string::npos && shown != name) __builtin_trap();
    return 0;
}
