#pragma once

// One row type and one driver for a whole run of any of the programs: the map or
// what stands in its place, the streams, strace, limits and the user it runs as,
// and then what it printed, its exit status, the map afterwards, a stand-in's writer,
// and whether the map's name still leads anywhere. Each program's file holds its
// rows, and a function for the output that its texts make.

#include "map_maker.hpp"
#include "program_run.hpp"
#include "program_test.hpp"
#include "stand_in.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillmarsh::test {

// What is done to the map's name while the run is held, as a server's update of its
// maps may do: the map is moved away and a fresh map with the measures on put under
// its name; the map is moved away; or the map is removed and such a fresh map made
// in its place, which a file system that reuses numbers may give the removed map's.
// Or its folder is shut, so that nobody but root may look in it any more: the map is
// then the ordinary user's, who runs the program.
enum class midway {
    nothing,
    replaced,
    removed,
    recreated,
    folder_shut,
};

// What becomes of the input once the program has started and been sent the row's
// input.
enum class input_after_start {
    left_open,  // as a script's may be: an answer must come at once all the same
    ended,      // it ends, as a prompt's answer would otherwise be waited for
};

// Why a row cannot run under Wine, for `not_under_wine`.
inline constexpr std::string_view read_only_binds_not_root =
    "Wine keeps the read-only attribute as Unix permissions, which root ignores";

// One run, and what it must leave. Every field but the name has a default, so a row
// names only what makes it the case it is. Unless it says otherwise, the run's
// output and errors go into pipes, and it prints nothing and ends with status 0.
struct run_row {  // NOLINT(clang-analyzer-optin.performance.Padding): in the order a row reads
    std::string name;
    std::vector<std::string> arguments = {};
    map_maker map = {};                 // the sample map, where there is one
    stand_in in_place = stand_in::none;  // what stands under the map's name instead
    stream input_from = {};  // a terminal only where the harness has one; on Windows, a pipe
    std::string input = {};  // what is sent to the input once the program has started
    bool input_ended = false;  // the input ends once sent, whatever the program's kind
    stream output_to = {};     // likewise a terminal only where the harness has one
    stream errors_to = {};
    bool background = false;  // a job in the background of the terminal that is its input
    std::string closing = {};  // a shell's redirection that closes a standard stream for the run
    std::string injection = {};  // a fault strace injects into the calls on the map
    std::string traced = {};     // the path strace watches for it, where not the map's full path
    midway during = midway::nothing;  // held by strace at the call injected into, while this is done
    std::string held_once_past = {};  // held only at the first such call that follows this one in the log
    std::optional<std::uint64_t> file_size_limit = {};
    bool read_only = false;            // the map may only be read, and the program runs as an ordinary user
    bool roots_map = false;            // the map stays root's, and the program runs as an ordinary user
    bool read_only_mount = false;      // the folder is mounted read-only for the run (as root)
    bool beside_program_only = false;  // the map is beside the program, and the program runs elsewhere

    std::string output = {};  // what it prints, with LF for a Windows console's CR LF
    bool output_lost = false;  // the output goes where nobody sees it: nothing to compare
    std::string errors = {};   // likewise, on standard error
    int status = 0;
    // What must be left of the input: where it ends, nothing unless the row says so;
    // where it stays open, whatever the row says, if anything.
    std::optional<std::string> unread = {};
    std::optional<char> written = {};  // the new flag byte, if the map is to change
    // A sync or a close that fails comes after the write: the new flag byte, this
    // one, may be in the map all the same, though it was never reported as done.
    std::optional<char> may_have_landed = {};

    std::string_view not_on_windows = {};  // why Windows cannot have this row
    std::string_view not_under_wine = {};  // why Wine cannot have it
};

// A scratch folder in which each row runs the program under test.
class WholeRun : public ProgramTest, public testing::WithParamInterface<run_row> {
protected:
    // Runs `program` as the row says, and checks everything the row expects.
    void run_the_row(const std::filesystem::path& program, input_after_start input);
};

}  // namespace quillmarsh::test
