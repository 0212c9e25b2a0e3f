#pragma once

#include "fence_jump_record.hpp"

#include <string_view>

// Everything the program prints, in the order a run prints it.
namespace quillmarsh::texts {

inline constexpr std::string_view banner =
    "Quillmarsh (Revised) Anti-Fence-Jump Measures Toggle Program\n"
    "Version " QUILLMARSH_VERSION " - by Brennick (brennick@example.com)\n"
    "If you experience difficulties running this program, please email me.\n"
    "\n";

inline constexpr std::string_view open_failed =
    "Error: Could not open file.\n"
    "Make sure quillmarsh_r.bsp is in the same directory as this program.\n"
    "\n";

// The message for each record result. A failed read is told the same way as a failed
// positioning: either way the map's bytes could not be had.
constexpr std::string_view outcome(record_result result)
{
    switch (result) {
    case record_result::positioning_failed:
    case record_result::read_failed:
        return "Error: Could not read data from file.\n"
               "The BSP is either corrupt, truncated, or has been modified.\n"
               "\n";
    case record_result::signature_mismatch:
        return "Error: Could not match file checksum.\n"
               "The BSP is either corrupt or has been modified.\n"
               "\n";
    case record_result::flag_unrecognised:
        return "Error: Could not modify data.\n"
               "The BSP is either corrupt or has been modified.\n"
               "\n";
    case record_result::turned_off:
        return "Anti-Fence-Jump measures have been DISABLED.\n"
               "\n";
    case record_result::turned_on:
        return "Anti-Fence-Jump measures have been ENABLED.\n"
               "\n";
    case record_result::write_failed:
        return "Error: Could not write data to file.\n"
               "The disk may be full, write-protected or failing.\n"
               "\n";
    }
    return {};  // not reached: the switch covers every result, as -Wswitch checks
}

inline constexpr std::string_view exit_prompt = "Press <Enter> to exit...\n";

}  // namespace quillmarsh::texts
