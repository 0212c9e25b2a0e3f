#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

// Sample maps for the demo, the tests and the benchmark. A sample map is zero bytes
// but for one entity's text, placed so that its fence-jump record lies where the
// real map has it.
//
// The layout is written down here on its own, from the real map, and not taken from
// the program: a slip in the program's offsets or signature then shows as a failing
// test instead of moving the sample maps along with it.
namespace quillmarsh::sample {

inline constexpr std::size_t record_offset = 911329;
inline constexpr std::string_view signature = "\"Fence Jump Attempt\"\r\n\"dmg\" \"";
inline constexpr std::size_t flag_offset = 911358;

inline constexpr std::uint64_t map_size = 1 << 20;

// The bytes of a sample map of `size` bytes whose "dmg" value is `value`. A size
// short of the entity's end cuts the map there.
std::string map_bytes(std::string_view value = "1", std::size_t size = map_size);

// The same map with `flag` in place of its flag byte.
inline std::string with_flag(std::string map, char flag)
{
    map[flag_offset] = flag;
    return map;
}

// Writes the same map to `path`. The zero bytes are not written, so a large map
// stays sparse on disk.
void write_map(const std::filesystem::path& path, std::string_view value = "1",
               std::uint64_t size = map_size);

}  // namespace quillmarsh::sample
