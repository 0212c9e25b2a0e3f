#pragma once

#include "sample_map.hpp"

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace quillmarsh::test {

// A map as a row of a table describes it, made only when that row's case runs: CTest
// runs each case in a process of its own, and a table that built every map up front
// would make each case pay for all of them. An empty maker stands for no map.
using map_maker = std::function<std::string()>;

// The sample map whose "dmg" value is `value`, `size` bytes long.
inline map_maker sample_of(std::string_view value, std::size_t size = sample::map_size)
{
    return [value, size] { return sample::map_bytes(value, size); };
}

// The sample map with the measures on, `size` bytes long, whose signature is in lower
// case: a map that differs from the expected build by the case of its text alone.
inline map_maker lower_case_signature(std::size_t size = sample::map_size)
{
    return [size] {
        std::string map = sample::map_bytes("1", size);
        map.replace(sample::record_offset + 1, 18, "fence jump attempt");
        return map;
    };
}

}  // namespace quillmarsh::test
