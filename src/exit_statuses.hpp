#pragma once

#include "fence_jump_record.hpp"

// The status and set programs' exit statuses, which answer scripts. The toggle's is
// always 0.
namespace quillmarsh::exits {

// The status program's, which answers as grep does: yes, no, trouble. It is also the
// status and set programs' answer to a command line they do not take; the toggle
// takes any.
inline constexpr int cannot_tell = 2;

constexpr int exit_status(record_state found)
{
    switch (found) {
    case record_state::measures_on:
        return 0;
    case record_state::measures_off:
        return 1;
    case record_state::positioning_failed:
    case record_state::read_failed:
    case record_state::signature_mismatch:
    case record_state::flag_unrecognised:
        return cannot_tell;
    }
    return cannot_tell;  // not reached: the switch covers every state, as -Wswitch checks
}

// The status program's as a monitoring check, as the Nagios plugin guidelines give
// them: the switch as expected, the other way, or not to be told.
inline constexpr int check_ok = 0;
inline constexpr int check_critical = 2;
inline constexpr int check_unknown = 3;

// The set program's: 0 once the record stands as asked, and cannot_tell where it
// does not, whatever the reason.
constexpr int set_status(record_result result, setting wanted)
{
    return stands_as_asked(result, wanted) ? 0 : cannot_tell;
}

}  // namespace quillmarsh::exits
