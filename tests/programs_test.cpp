// Cases that hold for the programs alike, each run in a scratch folder: the map
// opened where /proc is not mounted, by every program, and a run in the background
// of its terminal, by the toggle and the status program (the set program's is a row
// of its own table of runs at a terminal).

#include "program_test.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace quillmarsh {
namespace {

namespace fs = std::filesystem;
using test::banner;
using test::disabled;
using test::launch;
using test::map_on;
using test::no_terminals;
using test::on_windows;
using test::prompt;
using test::via;
using test::PrintTo;  // found by GoogleTest for the rows below

// Where /proc is not mounted, as in some chroots, the map is opened by its name, once
// the name is seen to lead still to the file looked at: a map that nobody touches is
// flipped, set and read there as anywhere.
struct without_proc_case {
    std::string name;
    fs::path program;
    std::vector<std::string> arguments;
    std::string output;
    int status;
    std::optional<char> written;  // the flag byte afterwards, where the run changes it
};

class WithoutProc : public test::ProgramTest, public testing::WithParamInterface<without_proc_case> {};

TEST_P(WithoutProc, OpensAMapThatNobodyTouches)
{
    const without_proc_case& c = GetParam();
    if (on_windows)
        GTEST_SKIP() << "Windows has no /proc";
    if (const std::optional<std::string> why_not = test::why_no_run_without_proc())
        GTEST_SKIP() << *why_not;
    const std::string map = place_map(map_on);
    launch how = ProgramTest::in_folder(c.program, c.arguments);
    how.wrapper = {"/bin/sh", "-c", test::without_proc + " \"$@\"", "sh"};

    test::expect_ended(test::run_program(how), c.output, c.status);
    expect_map(c.written ? sample::with_flag(map, *c.written) : map);
}

INSTANTIATE_TEST_SUITE_P(
    Programs, WithoutProc,
    testing::Values(
        without_proc_case{"Toggle", QUILLMARSH_TOGGLE, {}, banner + std::string(disabled) + std::string(prompt), 0,
                          '0'},
        without_proc_case{"Status", QUILLMARSH_STATUS, {}, "Anti-Fence-Jump measures are ON.\n", 0, {}},
        without_proc_case{"Set", QUILLMARSH_SET, {"off"}, "Anti-Fence-Jump measures have been DISABLED.\n", 0, '0'}),
    test::row_name);

// A job in the background of its terminal, as one started with "&" or by timeout,
// would be stopped by the terminal at its first read: no program waits there,
// and nobody is asked to press Enter. Each ends by itself with its usual status,
// whether its output is at the terminal or in a pipe, as with "| tee". A run stopped
// at its prompt with Ctrl-Z and sent on in the background with "bg" is in the same
// place as one started there: it ends, with its usual status, rather than be stopped
// again by the terminal.
struct background_case {
    std::string name;
    fs::path program;
    std::string output;  // what the run shows, up to its prompt where it was moved
    int status;
    test::stream output_to = {via::terminal};
    bool moved = false;  // started in the foreground, and moved to the background at its prompt
};

class InTheBackground : public test::ProgramTest, public testing::WithParamInterface<background_case> {};

TEST_P(InTheBackground, EndsWithoutWaiting)
{
    const background_case& c = GetParam();
    if (on_windows)
        GTEST_SKIP() << no_terminals;
    const std::string map = place_map(map_on);
    launch how = ProgramTest::in_folder(c.program);
    how.input = {via::terminal};
    how.output = c.output_to;
    how.place = c.moved ? test::process_place::foreground_job : test::process_place::background_job;
    test::program_run run(how);
    if (c.moved) {
        EXPECT_EQ(run.output_until(prompt), c.output + std::string(prompt));
        ASSERT_TRUE(run.until_asleep());
        run.move_to_background();
    }

    const test::outcome done = run.finish(false);
    EXPECT_NE(done.status, test::background_job_stopped) << "the program was stopped by its terminal";
    EXPECT_EQ(done.status, c.status);
    if (!c.moved) {
        EXPECT_EQ(done.output, c.output);
    }
    EXPECT_EQ(done.errors, "");
    expect_map(c.program == QUILLMARSH_TOGGLE ? sample::with_flag(map, '0') : map);
}

const std::string toggle_shows = banner + std::string(disabled);

INSTANTIATE_TEST_SUITE_P(Programs, InTheBackground,
    testing::Values(background_case{"Toggle", QUILLMARSH_TOGGLE, toggle_shows, 0},
                    background_case{"Status", QUILLMARSH_STATUS, "Anti-Fence-Jump measures are ON.\n", 0},
                    background_case{"ToggleIntoAPipe", QUILLMARSH_TOGGLE, toggle_shows, 0, {via::pipe}},
                    background_case{"ToggleMovedThere", QUILLMARSH_TOGGLE, toggle_shows, 0, {via::terminal}, true}),
    test::row_name);

}  // namespace
}  // namespace quillmarsh
