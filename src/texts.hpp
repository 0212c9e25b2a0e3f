#pragma once

#include "fence_jump_record.hpp"

#include <array>
#include <string_view>

// Everything the program prints, in the order a run prints it.
namespace quillmarsh::texts {

inline constexpr std::string_view banner =
    "Quillmarsh (Revised) Anti-Fence-Jump Measures Toggle Program\n"
    "Version 1.00 - by Brennick (brennick@example.com)\n"
    "If you experience difficulties running this program, please email me.\n"
    "\n";

inline constexpr std::string_view open_failed =
    "Error: Could not open file.\n"
    "Make sure quillmarsh_r.bsp is in the same directory as this program.\n"
    "\n";

// One message for each record_result, in the order the enumeration lists them.
inline constexpr std::array<std::string_view, 6> outcomes = {
    // positioning_failed
    "Error: Could not read data from file.\n"
    "The BSP is either corrupt, truncated, or has been modified.\n"
    "\n",
    // signature_mismatch
    "Error: Could not match file checksum.\n"
    "The BSP is either corrupt or has been modified.\n"
    "\n",
    // flag_unrecognised
    "Error: Could not modify data.\n"
    "The BSP is either corrupt or has been modified.\n"
    "\n",
    // turned_off
    "Anti-Fence-Jump measures have been DISABLED.\n"
    "\n",
    // turned_on
    "Anti-Fence-Jump measures have been ENABLED.\n"
    "\n",
    // write_failed
    "Error: Could not write data to file.\n"
    "The disk may be full, write-protected or failing.\n"
    "\n",
};
static_assert(outcomes.size() == static_cast<std::size_t>(record_result::write_failed) + 1);

constexpr std::string_view outcome(record_result result)
{
    return outcomes[static_cast<std::size_t>(result)];
}

inline constexpr std::string_view exit_prompt = "Press <Enter> to exit...\n";

}  // namespace quillmarsh::texts
