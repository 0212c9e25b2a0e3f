#include "fence_jump_record.hpp"

#include <array>

namespace quillmarsh {

record_state check_record(map_stream& map)
{
    if (!map.seek(record_offset))
        return record_state::positioning_failed;

    // A read error is the disk's fault and is told apart from a map that ends too
    // soon, which is the map's.
    std::array<char, signature.size()> found{};
    const std::optional<std::size_t> got = map.read(found);
    if (!got)
        return record_state::read_failed;
    if (*got != found.size() || std::string_view(found.data(), found.size()) != signature)
        return record_state::signature_mismatch;

    std::array<char, 1> flag{};
    const std::optional<std::size_t> got_flag = map.read(flag);
    if (!got_flag)
        return record_state::read_failed;
    if (*got_flag != flag.size())
        return record_state::flag_unrecognised;
    switch (flag[0]) {
    case flag_on:
        return record_state::measures_on;
    case flag_off:
        return record_state::measures_off;
    default:
        return record_state::flag_unrecognised;
    }
}

record_result check_and_toggle(map_stream& map)
{
    char replacement = 0;
    switch (check_record(map)) {
    case record_state::positioning_failed:
        return record_result::positioning_failed;
    case record_state::read_failed:
        return record_result::read_failed;
    case record_state::signature_mismatch:
        return record_result::signature_mismatch;
    case record_state::flag_unrecognised:
        return record_result::flag_unrecognised;
    case record_state::measures_on:
        replacement = flag_off;
        break;
    case record_state::measures_off:
        replacement = flag_on;
        break;
    }

    // A write can fail on the flush as well as on the write itself (a full disk,
    // write-protected media), and a byte that is only in the system's cache is lost
    // in a power cut. Success is only reported once the byte is on the device.
    if (!map.seek(flag_offset) || !map.write(replacement) || !map.flush() || !map.sync())
        return record_result::write_failed;

    return replacement == flag_off ? record_result::turned_off : record_result::turned_on;
}

record_result close_map(map_stream& map, record_result result)
{
    const bool closed = map.close();
    const bool flipped = result == record_result::turned_off || result == record_result::turned_on;
    return flipped && !closed ? record_result::write_failed : result;
}

record_result toggle_and_close(map_stream& map) { return close_map(map, check_and_toggle(map)); }

}  // namespace quillmarsh
