#include "fence_jump_record.hpp"

#include <array>

namespace quillmarsh {

record_result check_and_toggle(map_stream& map)
{
    if (!map.seek(record_offset))
        return record_result::positioning_failed;

    std::array<char, signature.size()> found{};
    if (map.read(found) != found.size() || std::string_view(found.data(), found.size()) != signature)
        return record_result::signature_mismatch;

    std::array<char, 1> flag{};
    if (map.read(flag) != flag.size())
        return record_result::flag_unrecognised;

    char replacement = 0;
    switch (flag[0]) {
    case flag_on:
        replacement = flag_off;
        break;
    case flag_off:
        replacement = flag_on;
        break;
    default:
        return record_result::flag_unrecognised;
    }

    // A write can fail on the flush as well as on the write itself (a full disk,
    // write-protected media), and success is only reported once the byte is out.
    if (!map.seek(flag_offset) || !map.write(replacement) || !map.flush())
        return record_result::write_failed;

    return replacement == flag_off ? record_result::turned_off : record_result::turned_on;
}

}  // namespace quillmarsh
