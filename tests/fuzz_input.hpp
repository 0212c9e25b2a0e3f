#pragma once

#include "memory_map.hpp"
#include "sample_map.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// How a fuzz input becomes a map and a stream fault:
//   byte 0      bits 0-2: the fault, in the order memory_map lists them (none,
//               positioning, reading the signature, reading the flag byte, write,
//               flush, sync, close); bit 3: lay an intact record with its flag on
//               before the changes
//   bytes 1-2   the map's length: below 256 it is the length itself, and above it
//               picks a length from 16 bytes before the record to 40 bytes past it
//   the rest    changes, XORed onto the map's bytes from 16 bytes before the record
//               on; all other bytes of the map are zero
namespace quillmarsh::fuzzing {

using fault = test::memory_map::fault;

inline constexpr std::size_t lead = 16;
inline constexpr std::size_t record_size = sample::signature.size() + 1;  // the signature and the flag byte
inline constexpr std::size_t window_offset = sample::record_offset - lead;
inline constexpr std::size_t window_size = lead + record_size + 40;
inline constexpr std::uint8_t lay_record = 8;

// Fills `map` from the input, reusing its storage, and returns the stream's fault.
inline fault decode(std::span<const std::uint8_t> input, std::string& map)
{
    map.clear();
    if (input.size() < 3)
        return fault::none;
    const unsigned code = input[1] | (input[2] << 8U);
    const std::size_t length = code < 256 ? code : window_offset + code % (window_size + 1);

    map.assign(window_offset + window_size, '\0');
    if ((input[0] & lay_record) != 0) {
        map.replace(sample::record_offset, sample::signature.size(), sample::signature);
        map[sample::flag_offset] = '1';
    }
    const auto changes = input.subspan(3, std::min(input.size() - 3, window_size));
    for (std::size_t at = 0; at < changes.size(); ++at)
        map[window_offset + at] = static_cast<char>(map[window_offset + at] ^ changes[at]);
    map.resize(length);
    return static_cast<fault>(input[0] & 7U);
}

// The input for a map of `length` bytes that holds an intact record with its flag
// on, changed by `changes` XORed onto the record from its first byte on.
inline std::vector<std::uint8_t> encode(fault fault, std::size_t length, std::string_view changes = {})
{
    // Any code of 256 or more that leaves the right remainder will do.
    const std::size_t code = length < 256 ? length : length - window_offset + 3 * (window_size + 1);
    std::vector<std::uint8_t> input{static_cast<std::uint8_t>(static_cast<std::uint8_t>(fault) | lay_record),
                                    static_cast<std::uint8_t>(code & 0xFFU), static_cast<std::uint8_t>(code >> 8U)};
    input.resize(3 + lead, 0);
    input.insert(input.end(), changes.begin(), changes.end());
    return input;
}

}  // namespace quillmarsh::fuzzing
