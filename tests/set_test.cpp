// Runs the real set program in a scratch folder: what it prints, its exit status, and
// the map afterwards, to the byte and to its time of change, which only a change may
// move.

#include "program_test.hpp"
#include "stand_in.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillmarsh {
namespace {

namespace fs = std::filesystem;
using test::file_mode;
using test::launch;
using test::map_maker;
using test::sample_of;
using test::via;
using test::PrintTo;  // found by GoogleTest for the rows below

constexpr int done = 0;
constexpr int not_done = 2;

class Set : public test::ProgramTest {
protected:
    launch in_folder(std::vector<std::string> arguments) const
    {
        return ProgramTest::in_folder(QUILLMARSH_SET, std::move(arguments));
    }

    // The map as it must be afterwards: `bytes` with the flag byte `written`, or
    // exactly as it was, to its time of change.
    void expect_map_after(const std::string& bytes, std::optional<char> written) const
    {
        if (written)
            expect_map(sample::with_flag(bytes, *written));
        else
            expect_untouched(bytes);
    }
};

// What is done to the map's name while the run is held between its write and its
// end, as a server's update of its maps may do: the name is renamed over with a
// fresh copy of the map as it was, or the map is moved away.
enum class midway {
    nothing,
    replaced,
    removed,
};

// One run into a pipe, as from a script: the answer alone on standard output, or the
// trouble alone on standard error, its exit status, and the map changed only where it
// stood the other way. Every refusal writes nothing and answers 2.
struct run_case {
    std::string name;
    std::string asked;
    map_maker map;              // none for no map at all
    std::string output = {};    // the answer, as a Windows console would show it, with LF for CR LF
    std::string errors = {};    // the trouble, likewise
    int status = done;
    std::optional<char> written = {};
    test::stand_in in_place = test::stand_in::none;  // what stands under the map's name instead
    std::string injection = {};  // a fault strace injects into the calls on the map
    std::string traced = {};     // the path strace watches for it, where not the map's full path
    std::optional<std::uint64_t> file_size_limit = {};
    bool read_only = false;  // the map may only be read, and the program runs as an ordinary user
    test::stream output_to = {};
    test::stream errors_to = {};
    bool output_lost = false;  // the output is aimed at the map, and kept out of it
    // A sync or a close that fails comes after the write: the new flag byte, this
    // one, may be in the map all the same, though it was never reported as done.
    std::optional<char> may_have_landed = {};
    midway during = midway::nothing;  // held at the sync, by strace, while this is done
    std::string_view not_on_windows = {};  // why Windows cannot have this row
};

class SetRun : public Set, public testing::WithParamInterface<run_case> {};

TEST_P(SetRun, LeavesTheMapAsAskedOrSaysWhyNot)
{
    const run_case& c = GetParam();
    if (test::on_windows && !c.not_on_windows.empty())
        GTEST_SKIP() << c.not_on_windows;
    if (c.read_only && test::under_wine())
        GTEST_SKIP() << "Wine keeps the read-only attribute as Unix permissions, which root ignores";
    if (!c.injection.empty())
        QUILLMARSH_NEED_STRACE();
    const std::string map = c.map ? place_dated_map(c.map()) : std::string();
    test::map_stand_in in_place(c.in_place, map_path());
    QUILLMARSH_NEED_STAND_IN(in_place);
    launch how = in_folder({c.asked});
    how.file_size_limit = c.file_size_limit;
    how.output = c.output_to;
    how.errors = c.errors_to;
    if (c.read_only) {
        fs::permissions(map_path(), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
        as_ordinary_user(how);
    }
    // A run to be held is stopped at its sync, and strace's log says once it is.
    const fs::path trace = map_path().parent_path() / "trace.log";
    if (!c.injection.empty())
        how.wrapper = test::under_strace({"-o", c.during != midway::nothing ? trace.string() : "/dev/null", "-P",
                                          c.traced.empty() ? map_path().string() : c.traced, "-e", c.injection});

    test::program_run run(how);
    const fs::path written_file = map_path().parent_path() / "written.bsp";
    if (c.during != midway::nothing) {
        ASSERT_TRUE(run.until_logged(trace, "--- stopped by SIGSTOP ---")) << "the program was never held at its sync";
        fs::rename(map_path(), written_file);
        if (c.during == midway::replaced)
            test::write_file(map_path(), map);
        run.resume();
    }
    const test::outcome ran = run.finish(false);
    EXPECT_EQ(ran.status, c.status);
    if (!c.output_lost) {
        EXPECT_EQ(ran.output, test::on_console(c.output));
    }
    EXPECT_EQ(test::without_strace_notes(ran.errors), test::on_console(c.errors));
    EXPECT_FALSE(ran.waited_for_input) << "nobody is asked to press Enter, yet the program waits for it";

    if (c.during != midway::nothing) {
        // The change is in the file written, which the name no longer leads to.
        EXPECT_EQ(test::difference(test::read_file(written_file), sample::with_flag(map, *c.written)), "");
        if (c.during == midway::replaced)
            expect_map(map);
        EXPECT_EQ(fs::exists(map_path()), c.during == midway::replaced);
        return;
    }
    if (c.map && !(c.may_have_landed && test::read_file(map_path()) == sample::with_flag(map, *c.may_have_landed)))
        expect_map_after(map, c.written);
    if (c.in_place == test::stand_in::fifo_with_writer) {
        EXPECT_EQ(in_place.writer_data(), "important\n");
    }
    EXPECT_EQ(fs::exists(fs::symlink_status(map_path())), c.map || c.in_place != test::stand_in::none);
}

std::vector<run_case> run_cases()
{
    using test::alone;
    using test::stand_in;
    using test::trouble;
    const map_maker& on = test::map_on;
    const map_maker& off = test::map_off;
    const test::stream output_log = test::into("run.log", file_mode::fresh);
    const test::stream errors_log = test::into("errors.log", file_mode::fresh);
    const std::string_view no_strace_on_windows = "strace cannot hold or fail the calls of a Windows program";
    std::vector<run_case> cases = {
        {.name = "OffAskedOfOn", .asked = "off", .map = on, .output = alone(test::disabled), .written = '0'},
        {.name = "OnAskedOfOff", .asked = "on", .map = off, .output = alone(test::enabled), .written = '1'},
        {.name = "OnAskedOfOn", .asked = "on", .map = on, .output = alone(test::already_on)},
        {.name = "OffAskedOfOff", .asked = "off", .map = off, .output = alone(test::already_off)},
        {.name = "OffAskedOfALongerValue", .asked = "off", .map = sample_of("10"), .output = alone(test::disabled),
         .written = '0'},
        {.name = "NoMap", .asked = "off", .map = nullptr, .errors = trouble(test::cannot_open, test::no_such_file),
         .status = not_done},
        {.name = "FolderInPlaceOfTheMap", .asked = "off", .map = nullptr,
         .errors = trouble(test::cannot_open, test::folder_in_place), .status = not_done,
         .in_place = stand_in::folder},
        // The program writing into the FIFO stays blocked, and keeps its data.
        {.name = "FifoWithAWriterInPlaceOfTheMap", .asked = "on", .map = nullptr,
         .errors = trouble(test::cannot_read, test::not_a_plain_file), .status = not_done,
         .in_place = stand_in::fifo_with_writer},
        {.name = "SignatureInLowerCase", .asked = "off", .map = test::lower_case_signature(),
         .errors = trouble(test::signature_mismatch, test::signature_differs), .status = not_done},
        {.name = "UnknownFlag", .asked = "on", .map = test::flag_two,
         .errors = trouble(test::cannot_modify, test::flag_neither), .status = not_done},
        {.name = "MapShorterThanTheOffset", .asked = "off", .map = test::short_map,
         .errors = trouble(test::signature_mismatch, test::signature_differs), .status = not_done},
        {.name = "MapEndsRightAfterTheSignature", .asked = "off", .map = test::ends_after_signature,
         .errors = trouble(test::cannot_modify, test::flag_neither), .status = not_done},
        {.name = "ReadFails", .asked = "off", .map = on, .errors = trouble(test::cannot_read, test::input_output),
         .status = not_done, .injection = "inject=read:error=EIO"},
        {.name = "DiskFull", .asked = "off", .map = on, .errors = trouble(test::cannot_write, test::disk_full),
         .status = not_done, .injection = "inject=write:error=ENOSPC"},
        {.name = "SyncFails", .asked = "on", .map = off, .errors = trouble(test::cannot_write, test::input_output),
         .status = not_done, .injection = "inject=fdatasync:error=EIO", .may_have_landed = '1'},
        // Every close of the map fails; only the one after the write can undo a change.
        {.name = "CloseFails", .asked = "off", .map = on, .errors = trouble(test::cannot_write, test::input_output),
         .status = not_done, .injection = "inject=close:error=EIO", .may_have_landed = '0'},
        // 100 KiB, far short of the flag byte at 911358.
        {.name = "FileSizeLimitBelowTheFlag", .asked = "off", .map = on,
         .errors = trouble(test::cannot_write, test::file_too_large), .status = not_done,
         .file_size_limit = 100 * 1024, .not_on_windows = test::no_file_size_limit},
        // A map that may only be read is enough where nothing needs to change.
        {.name = "ReadOnlyMapAlreadyAsAsked", .asked = "off", .map = off, .output = alone(test::already_off),
         .read_only = true},
        {.name = "ReadOnlyMapToBeChanged", .asked = "off", .map = on,
         .errors = trouble(test::cannot_open, test::permission_denied), .status = not_done, .read_only = true},
        // Output aimed at the map is kept out of it: the switch alone changes.
        {.name = "OutputAppendedToTheMap", .asked = "off", .map = on, .written = '0',
         .output_to = test::appended_to_map, .output_lost = true},
        {.name = "OutputOverTheStartOfTheMap", .asked = "on", .map = off, .written = '1',
         .output_to = test::over_the_map, .output_lost = true},
        // No descriptor is left for the look at the map: the map is then known by its
        // name alone, so logs of the output and the errors are told apart from it, and
        // the reason lands in the log of errors.
        {.name = "NoDescriptorLeftIntoLogs", .asked = "off", .map = on,
         .errors = trouble(test::cannot_open, test::too_many_open), .status = not_done,
         .injection = "inject=open,openat:error=EMFILE", .traced = "quillmarsh_r.bsp", .output_to = output_log,
         .errors_to = errors_log},
        // The map's name renamed over, or the map moved away, once the run has written
        // it: the switch under the name was not set, and the run never says it was.
        {.name = "MapReplacedDuringTheRun", .asked = "off", .map = on,
         .errors = trouble(test::replaced_during_run, test::another_file_now), .status = not_done, .written = '0',
         .injection = "inject=fdatasync:signal=SIGSTOP", .during = midway::replaced,
         .not_on_windows = no_strace_on_windows},
        {.name = "MapRemovedDuringTheRun", .asked = "on", .map = off,
         .errors = trouble(test::replaced_during_run, test::no_such_file), .status = not_done, .written = '1',
         .injection = "inject=fdatasync:signal=SIGSTOP", .during = midway::removed,
         .not_on_windows = no_strace_on_windows},
    };
    return cases;
}  // NOLINT(clang-analyzer-cplusplus.NewDeleteLeaks): the rows' std::function, which it loses track of

INSTANTIATE_TEST_SUITE_P(Set, SetRun, testing::ValuesIn(run_cases()), test::row_name);

// Help and the version at once, anything else refused with the usage on standard
// error, and none of it a look at the map or a wait, even at a terminal.
struct argument_case {
    std::string name;
    std::vector<std::string> arguments;
    std::string output;
    std::string errors;
    int status;
};

class SetArguments : public Set, public testing::WithParamInterface<argument_case> {};

TEST_P(SetArguments, AreAnsweredAtOnceAndTheMapLeftAlone)
{
    const argument_case& c = GetParam();
    const std::string map = place_dated_map(sample::map_bytes("1"));
    launch how = in_folder(c.arguments);
    if (!test::on_windows)
        how.input = how.output = {via::terminal};

    const test::outcome ran = test::program_run(how).finish(false);
    EXPECT_EQ(ran.output, test::on_console(c.output));
    EXPECT_EQ(ran.errors, test::on_console(c.errors));
    EXPECT_EQ(ran.status, c.status);
    EXPECT_FALSE(ran.waited_for_input);
    expect_map_after(map, {});
}

const std::string usage(test::set_usage);
const std::string wrong_count = "quillmarsh-set: takes one argument, on or off\n";

INSTANTIATE_TEST_SUITE_P(
    Set, SetArguments,
    testing::Values(
        argument_case{"None", {}, "", wrong_count + usage, not_done},
        argument_case{"OnAndOff", {"on", "off"}, "", wrong_count + usage, not_done},
        argument_case{"OffTwice", {"off", "off"}, "", wrong_count + usage, not_done},
        argument_case{"InCapitals", {"OFF"}, "", "quillmarsh-set: unknown argument: OFF\n" + usage, not_done},
        argument_case{"Empty", {""}, "", "quillmarsh-set: unknown argument: \n" + usage, not_done},
        // An escape that would retitle the terminal, shown as the shell quotes it.
        argument_case{"ControlCharacters",
                      {"\x1b]0;x\a"},
                      "",
                      "quillmarsh-set: unknown argument: $'\\E]0;x\\a'\n" + usage,
                      not_done},
        argument_case{"TabAndQuote", {"o'f\tf"}, "", "quillmarsh-set: unknown argument: $'o\\'f\\tf'\n" + usage,
                      not_done},
        // Near misses of the options are no options.
        argument_case{"NearMissOfVersion", {"--verbose"}, "", "quillmarsh-set: unknown argument: --verbose\n" + usage,
                      not_done},
        argument_case{"NearMissOfHelp", {"--helpme"}, "", "quillmarsh-set: unknown argument: --helpme\n" + usage,
                      not_done},
        argument_case{"DoubleDash", {"--"}, "", "quillmarsh-set: unknown argument: --\n" + usage, not_done},
        argument_case{"Dash", {"-"}, "", "quillmarsh-set: unknown argument: -\n" + usage, not_done},
        argument_case{"Help", {"--help"}, usage, "", done},
        argument_case{"ShortHelp", {"-h"}, usage, "", done},
        argument_case{"Version", {"--version"}, std::string("quillmarsh-set ") + QUILLMARSH_VERSION_SETTING + "\n",
                      "", done},
        test::on_windows ? argument_case{"WindowsHelpMark", {"/?"}, usage, "", done}
                         : argument_case{"WindowsHelpMark", {"/?"}, "",
                                         "quillmarsh-set: unknown argument: /?\n" + usage, not_done}),
    test::row_name);

// At a terminal or beside one, in the foreground or the background, the answer comes
// at once, as from any command-line tool: nothing is asked, nothing of the input is
// read, and the run is never stopped by its terminal.
struct at_terminal_case {
    std::string name;
    test::stream input;
    test::stream output;
    bool background = false;
};

class SetAtATerminal : public Set, public testing::WithParamInterface<at_terminal_case> {};

TEST_P(SetAtATerminal, NeverWaits)
{
    const at_terminal_case& c = GetParam();
    if (test::on_windows)
        GTEST_SKIP() << test::no_terminals;
    const std::string map = place_dated_map(sample::map_bytes("1"));
    launch how = in_folder({"off"});
    how.input = c.input;
    how.output = c.output;
    how.place = c.background ? test::process_place::background_job : test::process_place::own_group;
    test::program_run run(how);
    const std::string typed = "quillmarsh_state=$?\n";
    run.send(typed);

    const test::outcome ended = run.finish(false);
    EXPECT_NE(ended.status, test::background_job_stopped) << "the program was stopped by its terminal";
    EXPECT_EQ(ended.status, done);
    EXPECT_FALSE(ended.waited_for_input) << "the program waits for Enter, where nobody is asked to press it";
    EXPECT_EQ(ended.output, test::alone(test::disabled));
    EXPECT_EQ(ended.unread_input, typed);
    expect_map_after(map, '0');
}

INSTANTIATE_TEST_SUITE_P(
    Set, SetAtATerminal,
    testing::Values(at_terminal_case{"PersonAtATerminal", {via::terminal}, {via::terminal}},
                    at_terminal_case{"InputAScriptOutputAtATerminal", {}, {via::terminal}},
                    at_terminal_case{"InputAtATerminalOutputIntoAPipe", {via::terminal}, {}},
                    at_terminal_case{"InTheBackground", {via::terminal}, {via::terminal}, true}),
    test::row_name);

// Many runs at the same moment, each asking for the same, all end with the map as
// asked and exit 0; runs asking for both at once each say what they wrote or found,
// and the map ends one way or the other. Either way only the flag byte changes.
struct many_case {
    std::string name;
    std::vector<std::string> asked;  // the argument of each run, taken in turn
    std::optional<char> ends_at;     // the flag byte afterwards, where the runs agree
};

class SetManyAtOnce : public Set, public testing::WithParamInterface<many_case> {};

TEST_P(SetManyAtOnce, EachRunIsTrueOfWhatItDid)
{
    const many_case& c = GetParam();
    constexpr int runs = 50;
    const std::string map = place_map(sample_of("1"));
    std::vector<std::unique_ptr<test::program_run>> started;
    started.reserve(runs);
    for (int i = 0; i < runs; ++i)
        started.push_back(std::make_unique<test::program_run>(in_folder({c.asked[i % c.asked.size()]})));

    for (int i = 0; i < runs; ++i) {
        const std::string& asked = c.asked[i % c.asked.size()];
        const test::outcome ended = started[i]->finish(false);
        started[i].reset();
        const std::vector<std::string> true_answers =
            asked == "off" ? std::vector<std::string>{test::alone(test::disabled), test::alone(test::already_off)}
                           : std::vector<std::string>{test::alone(test::enabled), test::alone(test::already_on)};
        const std::string said = ended.output;
        EXPECT_TRUE(test::on_console(true_answers[0]) == said || test::on_console(true_answers[1]) == said)
            << "run " << i << " asked " << asked << " and said " << said;
        EXPECT_EQ(ended.status, done) << "run " << i;
        EXPECT_EQ(ended.errors, "");
    }
    const std::string after = test::read_file(map_path());
    if (c.ends_at) {
        expect_map(sample::with_flag(map, *c.ends_at));
    } else {
        EXPECT_TRUE(after == sample::with_flag(map, '0') || after == map) << test::difference(after, map);
    }
}

INSTANTIATE_TEST_SUITE_P(Set, SetManyAtOnce,
                         testing::Values(many_case{"AllAskingOff", {"off"}, '0'},
                                         many_case{"OnAndOffRacing", {"off", "on"}, {}}),
                         test::row_name);

}  // namespace
}  // namespace quillmarsh
