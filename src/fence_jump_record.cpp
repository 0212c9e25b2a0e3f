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

namespace {

// Writes the flag byte of a record found on or off over with the other state.
record_result flip_found(map_stream& map, record_state found)
{
    const bool turning_off = found == record_state::measures_on;

    // A write can fail on the flush as well as on the write itself (a full disk,
    // write-protected media), and a byte that is only in the system's cache is lost
    // in a power cut. Success is only reported once the byte is on the device.
    if (!map.seek(flag_offset) || !map.write(turning_off ? flag_off : flag_on) || !map.flush() || !map.sync())
        return {found, flip::write_failed};

    return {found, turning_off ? flip::turned_off : flip::turned_on};
}

// Closes the map after `result`: a failed close can still undo a write.
record_result closed_after(map_stream& map, record_result result)
{
    const bool closed = map.close();
    const bool flipped = result.done == flip::turned_off || result.done == flip::turned_on;
    if (flipped && !closed)
        result.done = flip::write_failed;
    return result;
}

}  // namespace

record_result toggle_and_close(map_stream& map)
{
    const record_state found = check_record(map);
    return closed_after(map, on_or_off(found) ? flip_found(map, found) : record_result{found});
}

record_result set_and_close(map_stream& map, setting wanted)
{
    const record_state found = check_record(map);
    return closed_after(map, must_change(found, wanted) ? flip_found(map, found) : record_result{found});
}

}  // namespace quillmarsh
