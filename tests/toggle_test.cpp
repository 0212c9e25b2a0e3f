// Runs the real toggle in a scratch folder and checks what it prints, its exit
// status and the map's bytes afterwards. The expected texts are written out here, as
// an operator reads them, and not taken from the program's own sources.

#include "program_test.hpp"
#include "stand_in.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <ostream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

namespace quillmarsh {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::file_mode;
using test::launch;
using test::via;
using test::PrintTo;  // found by GoogleTest for the rows below

using test::banner;
using test::cannot_modify;
using test::cannot_open;
using test::cannot_read;
using test::cannot_write;
using test::disabled;
using test::enabled;
using test::ends_after_signature;
using test::expect_idle_wait;
using test::flag_two;
using test::map_maker;
using test::map_off;
using test::map_on;
using test::on_console;
using test::on_windows;
using test::prompt;
using test::short_map;
using test::signature_mismatch;

// A log beside the map, made anew for the run, as ">toggle.log" makes it.
const test::stream log = test::into("toggle.log", file_mode::fresh);
using test::appended_to_map;
using test::over_the_map;

// What a whole run prints around its one message.
std::string console(std::string_view message) { return on_console(banner) + on_console(message) + on_console(prompt); }

class Toggle : public test::ProgramTest {
protected:
    launch in_folder(std::vector<std::string> arguments = {}) const
    {
        return ProgramTest::in_folder(QUILLMARSH_TOGGLE, std::move(arguments));
    }

    // The toggle always ends with status 0, and shows its whole run.
    static void expect_clean_run(const test::outcome& run, std::string_view message)
    {
        test::expect_ended(run, console(message), 0);
    }
};

struct run_case {
    std::string name;
    map_maker map;  // the sample map, where there is one
    std::vector<std::string> arguments;
    std::string_view message;
    std::optional<char> written;  // the new flag byte, if the map is to change
    test::stand_in in_place = test::stand_in::none;  // what stands under the map's name instead
    bool beside_program_only = false;  // the map is beside the program, and the program runs elsewhere
};

std::vector<run_case> run_cases()
{
    using test::stand_in;
    return {
        {"DisablesMeasuresThatAreOn", map_on, {}, disabled, '0'},
        {"EnablesMeasuresThatAreOff", map_off, {}, enabled, '1'},
        {"IgnoresArguments", map_on, {"--enable", "quillmarsh_r.bsp", ""}, disabled, '0'},
        {"NoMap", nullptr, {}, cannot_open, {}},
        {"FolderInPlaceOfTheMap", nullptr, {}, cannot_open, {}, stand_in::folder},
        {"MapBesideTheProgramOnly", map_on, {}, cannot_open, {}, stand_in::none, true},
        {"FifoInPlaceOfTheMap", nullptr, {}, cannot_read, {}, stand_in::fifo},
        // The program writing into the FIFO stays blocked, and keeps its data.
        {"FifoWithAWriterInPlaceOfTheMap", nullptr, {}, cannot_read, {}, stand_in::fifo_with_writer},
        {"SocketInPlaceOfTheMap", nullptr, {}, cannot_read, {}, stand_in::listening_socket},
        {"MapShorterThanTheOffset", short_map, {}, signature_mismatch, {}},
        {"MapEndsRightAfterTheSignature", ends_after_signature, {}, cannot_modify, {}},
        {"UnknownFlag", flag_two, {}, cannot_modify, {}},
    };
}

class ToggleCase : public Toggle, public testing::WithParamInterface<run_case> {};

TEST_P(ToggleCase, PrintsItsMessageAndLeavesTheExpectedMap)
{
    const run_case& c = GetParam();
    launch how = in_folder(c.arguments);
    const std::string map = c.map ? place_map(c.map) : std::string();
    test::map_stand_in in_place(c.in_place, map_path());
    QUILLMARSH_NEED_STAND_IN(in_place);
    if (c.beside_program_only) {
        how.program = ProgramTest::program_copy(QUILLMARSH_TOGGLE);
        how.folder = folder_.path() / "elsewhere";
        fs::create_directory(how.folder);
    }

    expect_clean_run(test::run_program(how), c.message);
    if (c.map)
        expect_map(c.written ? sample::with_flag(map, *c.written) : map);
    if (c.in_place == test::stand_in::fifo_with_writer) {
        EXPECT_EQ(in_place.writer_data(), "important\n");
    }
    // A missing map is never made, neither in the working folder nor beside the program.
    const bool map_in_folder = c.map || c.in_place != test::stand_in::none;
    EXPECT_EQ(fs::exists(fs::symlink_status(how.folder / "quillmarsh_r.bsp")), map_in_folder && !c.beside_program_only);
}

INSTANTIATE_TEST_SUITE_P(Toggle, ToggleCase, testing::ValuesIn(run_cases()), test::row_name);

TEST_F(Toggle, TwoRunsRestoreTheMap)
{
    const std::string map = place_map(map_on);
    expect_clean_run(test::run_program(in_folder()), disabled);
    expect_clean_run(test::run_program(in_folder()), enabled);
    expect_map(map);
}

// Root may write any file, so on Linux the program runs as an ordinary user here. On
// Windows the file gets the read-only attribute, which binds every user.
TEST_F(Toggle, RefusesAReadOnlyMap)
{
    if (test::under_wine())
        GTEST_SKIP() << "Wine keeps the read-only attribute as Unix permissions, which root ignores";
    const std::string map = place_map(map_on);
    fs::permissions(map_path(), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    launch how = in_folder();
    as_ordinary_user(how);

    expect_clean_run(test::run_program(how), cannot_open);
    expect_map(map);
}

#ifdef _WIN32
// A program that holds the map open for writing, and lets others read and write it,
// as a server or an editor may, does not keep the toggle out.
TEST_F(Toggle, FlipsAMapThatAnotherProgramHoldsForWriting)
{
    const std::string map = place_map(map_on);
    const HANDLE holder = CreateFileW(map_path().wstring().c_str(), GENERIC_READ | GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    const test::outcome run = test::run_program(in_folder());
    CloseHandle(holder);
    expect_clean_run(run, disabled);
    expect_map(sample::with_flag(map, '0'));
}
#endif

struct wait_case {
    std::string name;
    std::string input;
    std::string unread;
};

class ToggleWait : public Toggle, public testing::WithParamInterface<wait_case> {};

TEST_P(ToggleWait, EndsAtTheFirstCharacterThatIsNotZero)
{
    const test::outcome run = test::run_program(in_folder(), GetParam().input);
    expect_clean_run(run, cannot_open);
    EXPECT_EQ(run.unread_input, GetParam().unread);
}

INSTANTIATE_TEST_SUITE_P(Toggle, ToggleWait,
                         testing::Values(wait_case{"InputAlreadyEnded", "", ""},
                                         wait_case{"ZeroBytesThenNewline", std::string("\0\0\nrest", 7), "rest"},
                                         wait_case{"RestOfTheLineStaysUnread", "yes\n", "es\n"}),
                         test::row_name);

// By the time the prompt is out, the map is flipped and closed, and the program waits,
// idle, zero bytes or not, until a key arrives: on blocking input, and on a console
// that another program left non-blocking, which says "nothing yet" to a read, which
// is not the end of input.
struct key_case {
    std::string name;
    bool nonblocking_input;
};

class ToggleKey : public Toggle, public testing::WithParamInterface<key_case> {};

TEST_P(ToggleKey, ClosesTheMapBeforeThePromptThenWaitsForIt)
{
    if (on_windows && GetParam().nonblocking_input)
        GTEST_SKIP() << "Windows consoles and pipes have no non-blocking mode for the C runtime";
    const std::string map = place_map(map_on);
    launch how = in_folder();
    how.nonblocking_input = GetParam().nonblocking_input;
    test::program_run run(how);

    EXPECT_EQ(run.output_until(on_console(prompt)), console(disabled));
    EXPECT_FALSE(run.holds_open(map_path()));
    expect_map(sample::with_flag(map, '0'));

    expect_idle_wait(run);
    run.send(std::string(2, '\0'));
    EXPECT_TRUE(run.running_after(300ms)) << "zero bytes ended the wait";
    run.send("\n");
    expect_clean_run(run.finish(false), disabled);
}

INSTANTIATE_TEST_SUITE_P(Toggle, ToggleKey,
                         testing::Values(key_case{"BlockingInput", false}, key_case{"NonBlockingInput", true}),
                         test::row_name);

// Once the prompt is seen, the program waits for Enter, and what else was typed at
// a terminal along with it is dropped, so that the shell does not run it once the
// program has ended, wherever the output goes. From a pipe, the rest of the line
// stays unread, as the wait's other cases show.
struct prompt_case {
    std::string name;
    test::stream input;
    test::stream output;
    test::stream errors;
    std::string typed;
};

class TogglePromptSeen : public Toggle, public testing::WithParamInterface<prompt_case> {};

TEST_P(TogglePromptSeen, WaitsForEnterAndLeavesNothingTyped)
{
    const prompt_case& c = GetParam();
    if (on_windows)
        GTEST_SKIP() << "the C runtime never leaves a standard stream closed, and the harness gives Windows "
                        "programs no console";
    place_map(map_on);
    launch how = in_folder();
    how.input = c.input;
    how.output = c.output;
    how.errors = c.errors;
    test::program_run run(how);

    (void)run.output_until(prompt);  // where the test sees the output
    EXPECT_TRUE(run.running_after(300ms)) << "the program did not wait for Enter";
    run.send(c.typed);
    const test::outcome done = run.finish(false);
    expect_clean_run(done, disabled);
    EXPECT_EQ(done.unread_input, "") << "left on the terminal, for the shell to run";
}

INSTANTIATE_TEST_SUITE_P(Toggle, TogglePromptSeen,
    testing::Values(
        // Standard error closed is no reason not to wait: the prompt was seen.
        prompt_case{"ErrorsClosed", {}, {}, {via::closed}, "\n"},
        prompt_case{"TypedAtATerminal", {via::terminal}, {via::terminal}, {}, "ytouch INJECTED\necho again\n"},
        // As "| tee" shows it.
        prompt_case{"TypedAtATerminalWithTheOutputInAPipe", {via::terminal}, {}, {},
                    "ytouch INJECTED\necho again\n"}),
    test::row_name);

struct terminal_case {
    std::string name;
    test::terminal terminal;
    bool input_ended = false;  // input comes from elsewhere and has ended; the terminal is the output only
};

class ToggleTerminal : public Toggle, public testing::WithParamInterface<terminal_case> {};

// Terminals as other programs can leave them: every text gets out once the terminal
// takes it, and the wait lasts until Enter, or until input that has ended.
TEST_P(ToggleTerminal, ShowsEveryTextAndWaitsForEnter)
{
    const terminal_case& c = GetParam();
    if (on_windows)
        GTEST_SKIP() << "Windows has no terminals of this kind";
    const std::string map = place_map(map_on);
    launch how = in_folder();
    how.input = {c.input_ended ? via::pipe : via::terminal};
    how.output = {via::terminal};
    how.console = c.terminal;
    test::program_run run(how);
    if (c.input_ended)
        run.end_input();

    if (c.terminal == test::terminal::held_nonblocking) {
        // Held output is waited out, idle, and nothing of the run is lost.
        expect_idle_wait(run);
        run.release_output();
    }
    EXPECT_EQ(run.output_until(prompt), console(disabled));
    expect_map(sample::with_flag(map, '0'));
    if (!c.input_ended) {
        expect_idle_wait(run);
        run.send("\n");
    }
    expect_clean_run(run.finish(false), disabled);
}

INSTANTIATE_TEST_SUITE_P(Toggle, ToggleTerminal,
    testing::Values(terminal_case{"NonBlockingWithOutputHeld", test::terminal::held_nonblocking},
                    terminal_case{"NonBlockingWithOutputHeldAndInputEnded", test::terminal::held_nonblocking, true},
                    terminal_case{"RawWithNoMinimumRead", test::terminal::raw_no_minimum},
                    // Enter alone ends the wait, though the terminal reports input only
                    // once five keys are there.
                    terminal_case{"RawWithAMinimumReadOfFive", test::terminal::raw_minimum_five}),
    test::row_name);

// Output kept in a log file is an output like any other: the log gets every text,
// and the run waits as usual (here the input has ended). A log beside the map is on
// the map's own device, so a check that took every file there for the map fails. A
// name that cannot lead to a map at all is no map, and the reason goes into the log
// too.
struct log_case {
    std::string name;
    map_maker map;            // the sample map, where there is one
    test::stand_in in_place;  // what stands under the map's name instead
    std::string_view message;
};

class ToggleLog : public Toggle, public testing::WithParamInterface<log_case> {};

TEST_P(ToggleLog, GetsEveryText)
{
    const log_case& c = GetParam();
    const std::string map = c.map ? place_map(c.map) : std::string();
    test::map_stand_in in_place(c.in_place, map_path());
    QUILLMARSH_NEED_STAND_IN(in_place);
    launch how = in_folder();
    how.output = log;

    expect_clean_run(test::run_program(how), c.message);
    if (!map.empty())
        expect_map(sample::with_flag(map, '0'));
}

INSTANTIATE_TEST_SUITE_P(Toggle, ToggleLog,
    testing::Values(log_case{"BesideTheMap", map_on, test::stand_in::none, disabled},
                    // No map at all is no map that the log could be.
                    log_case{"NothingIntoALog", nullptr, test::stand_in::none, cannot_open},
                    log_case{"WhenTheMapsNameLoops", nullptr, test::stand_in::name_loops, cannot_open},
                    log_case{"WhenTheMapsNameGoesThroughAFile", nullptr, test::stand_in::name_through_a_file,
                             cannot_open},
                    log_case{"WhenTheMapsNameIsTooLong", nullptr, test::stand_in::name_too_long, cannot_open}),
    test::row_name);

// At a terminal, output into a file or a device is seen by nobody there: the run says
// what it can and ends without asking for Enter. A pipe may be shown, by tee or
// more, so the run waits there as usual.
struct unseen_case {
    std::string name;
    test::stream output;
    bool waits;
};

class ToggleAtATerminal : public Toggle, public testing::WithParamInterface<unseen_case> {};

TEST_P(ToggleAtATerminal, WaitsOnlyWhereThePromptIsSeen)
{
    const unseen_case& c = GetParam();
    if (on_windows)
        GTEST_SKIP() << "Windows has no terminals of this kind";
    const std::string map = place_map(map_on);
    launch how = in_folder();
    how.input = {via::terminal};
    how.output = c.output;
    test::program_run run(how);

    if (c.waits) {
        EXPECT_EQ(run.output_until(prompt), console(disabled));
        expect_idle_wait(run);
        run.send("\n");
    }
    const test::outcome done = run.finish(false);
    EXPECT_FALSE(done.waited_for_input) << "nobody saw the prompt, yet the program waits for Enter";
    EXPECT_EQ(done.status, 0);
    EXPECT_EQ(done.errors, "");
    if (c.output.is == via::file && c.output.file == log.file) {
        EXPECT_EQ(done.output, banner + std::string(disabled));
    }
    expect_map(sample::with_flag(map, '0'));
}

INSTANTIATE_TEST_SUITE_P(Toggle, ToggleAtATerminal,
                         testing::Values(unseen_case{"IntoALog", log, false},
                                         unseen_case{"IntoTheNullDevice", test::into("/dev/null", file_mode::fresh),
                                                     false},
                                         unseen_case{"IntoAPipe", {}, true}),
                         test::row_name);

// A map behind a folder that the user may not search cannot be told apart from any
// file, so it is left alone, and so is every file the output may be. A pipe or a
// terminal is no file: it shows the whole run, which then waits for Enter. A file
// gets nothing, and nobody saw the prompt, so the run does not wait.
struct undescribed_case {
    std::string name;
    test::stream input;
    test::stream output;
    bool waits;  // whether the prompt was seen, so that the run waits for Enter
};

class ToggleUndescribedMap : public Toggle, public testing::WithParamInterface<undescribed_case> {};

TEST_P(ToggleUndescribedMap, IsLeftAloneAndTheRunShownWhereNoMapCanBe)
{
    const undescribed_case& c = GetParam();
    const std::string map = sample::map_bytes("1");
    test::map_stand_in in_place(test::stand_in::behind_locked_folder, map_path(), map);
    QUILLMARSH_NEED_STAND_IN(in_place);
    launch how = in_folder();
    as_ordinary_user(how);
    how.input = c.input;
    how.output = c.output;
    test::program_run run(how);

    if (c.waits) {
        EXPECT_EQ(run.output_until(prompt), console(cannot_open));
        expect_idle_wait(run);
        run.send("\n");
    }
    const test::outcome done = run.finish(false);
    EXPECT_EQ(done.output, c.waits ? console(cannot_open) : "");
    EXPECT_EQ(done.status, 0);
    EXPECT_FALSE(done.waited_for_input) << "nobody saw the prompt, yet the program waits for Enter";
    EXPECT_EQ(test::difference(in_place.locked_map(), map), "");
}

INSTANTIATE_TEST_SUITE_P(Toggle, ToggleUndescribedMap,
                         testing::Values(undescribed_case{"IntoAPipe", {}, {}, true},
                                         undescribed_case{"IntoAFile", {}, log, false},
                                         undescribed_case{"AtATerminal", {via::terminal}, {via::terminal}, true}),
                         test::row_name);

// A terminal in the map's place is not opened, so it can never become the terminal
// of a program that has none, whose hangup would then end the run.
TEST_F(Toggle, NeverTakesATerminalInTheMapsPlaceForItsOwn)
{
    test::map_stand_in in_place(test::stand_in::terminal, map_path());
    QUILLMARSH_NEED_STAND_IN(in_place);
    launch how = in_folder();
    how.own_session = true;
    test::program_run run(how);

    EXPECT_EQ(run.output_until(prompt), console(cannot_read));
    EXPECT_EQ(run.controlling_terminal(), 0) << "the terminal in the map's place became the program's own";
    run.send("\n");
    expect_clean_run(run.finish(false), cannot_read);
}

using test::under_strace;

// Under Wine, one file reached through another drive letter has another volume
// serial: a hard link to the map, through the Linux root's drive, is the map all the
// same, and gets no text.
TEST_F(Toggle, KeepsOutputThroughAnotherDriveOutOfTheMap)
{
    const std::string map = place_map(map_on);
    const std::optional<fs::path> elsewhere = test::link_through_another_drive(map_path());
    if (!elsewhere)
        GTEST_SKIP() << "only Wine shows one file under two drive letters";
    launch how = in_folder();
    how.output = test::into(*elsewhere, file_mode::appended);

    test::outcome done;
    {
        test::program_run run(how);
        done = run.finish(false);
    }
    fs::remove(*elsewhere);
    EXPECT_EQ(done.status, 0);
    EXPECT_EQ(done.errors, "");
    expect_map(sample::with_flag(map, '0'));
}

// Standard error on the map, with no null device to put in its place: it is closed
// rather than left on the map, and the map is left alone. Standard output still
// shows the run, which waits for Enter as usual.
TEST_F(Toggle, ClosesErrorsOnTheMapWhenNoNullDeviceIsToBeHad)
{
    QUILLMARSH_NEED_STRACE();
    const std::string map = place_map(map_on);
    launch how = in_folder();
    how.errors = appended_to_map;
    how.wrapper = under_strace({"-o", "/dev/null", "-P", "/dev/null", "-e", "inject=open,openat:error=EMFILE"});
    test::program_run run(how);

    EXPECT_EQ(run.output_until(prompt), console(cannot_open));
    EXPECT_FALSE(run.holds_open(map_path()));
    run.send("\n");
    expect_clean_run(run.finish(false), cannot_open);
    expect_map(map);
}

// What the program printed on standard error, without strace's note of the path that
// it resolved a relative name given with -P into.
std::string without_strace_notes(const std::string& errors)
{
    return std::regex_replace(errors, std::regex("/usr/bin/strace: Requested path \"[^\n]*\n"), "");
}

struct lost_output_case {
    std::string name;
    test::stream output;
    map_maker map;
    std::optional<char> written;
    std::string traced = {};  // the path strace watches for the fault, "" for the map's full path
    std::string fault = {};   // the fault strace injects there, if any
};

class ToggleLostOutput : public Toggle, public testing::WithParamInterface<lost_output_case> {};

// Output that cannot get anywhere, or that would go into the map itself, changes
// nothing for the map: exactly the flag byte changes, or nothing, and the map keeps
// its length. Nobody saw the prompt, so the program does not wait, and the input
// stays open to show it.
TEST_P(ToggleLostOutput, LeavesTheMapRightAndDoesNotWait)
{
    const lost_output_case& c = GetParam();
    if (on_windows && c.output.is == via::refused)
        GTEST_SKIP() << "Windows has no device that refuses every write";
    if (!c.fault.empty())
        QUILLMARSH_NEED_STRACE();
    const std::string map = place_map(c.map);
    launch how = in_folder();
    how.output = c.output;
    if (!c.fault.empty())
        how.wrapper = under_strace(
            {"-o", "/dev/null", "-P", c.traced.empty() ? map_path().string() : c.traced, "-e", c.fault});

    test::program_run run(how);
    const test::outcome done = run.finish(false);
    EXPECT_FALSE(done.waited_for_input) << "nobody saw the prompt, yet the program waits for Enter";
    EXPECT_EQ(done.status, 0);
    EXPECT_EQ(without_strace_notes(done.errors), "");
    expect_map(c.written ? sample::with_flag(map, *c.written) : map);
}

// Every call that describes a file, under each name a C library may give it.
const std::string describing_fails = "inject=stat,lstat,fstat,newfstatat,statx:error=EIO";
// strace matches the map's bare name both as a name and as the file an open
// descriptor is; its full path, only as the file of a descriptor. So with the bare
// name every look at the map fails. With the full path, the calls through a
// descriptor of the map are counted, in the program's own order, whichever call the C
// library makes of each: first the look at the map, through its hold on it, then the
// look at standard output where that is the map, then the check once the map is open.
const std::string by_name = "quillmarsh_r.bsp";
const std::string output_look_fails = describing_fails + ":when=2";  // with the output on the map
const std::string check_after_open_fails = describing_fails + ":when=2";  // with the output elsewhere

INSTANTIATE_TEST_SUITE_P(Toggle, ToggleLostOutput,
    testing::Values(
        lost_output_case{"OutputRefused", {via::refused}, map_on, '0'},
        lost_output_case{"OutputClosedWhileTurningOff", {via::closed}, map_on, '0'},
        lost_output_case{"OutputClosedWithAnUnknownFlag", {via::closed}, flag_two, {}},
        lost_output_case{"OutputClosedWithAShortMap", {via::closed}, short_map, {}},
        lost_output_case{"OutputReaderGoneWhileTurningOff", {via::reader_gone}, map_on, '0'},
        lost_output_case{"OutputReaderGoneWhileTurningOn", {via::reader_gone}, map_off, '1'},
        lost_output_case{"OutputAppendedToTheMap", appended_to_map, map_on, '0'},
        lost_output_case{"OutputOverTheStartOfTheMap", over_the_map, map_off, '1'},
        // What cannot be told apart from the map is taken for it; a map that cannot
        // be identified is left alone.
        lost_output_case{"MapUndescribedOutputAppended", appended_to_map, map_on, {}, by_name,
                         describing_fails},
        lost_output_case{"MapUndescribedOutputOverTheStart", over_the_map, map_off, {}, by_name,
                         describing_fails},
        lost_output_case{"OutputIdentityUnreadableOutputAppended", appended_to_map, map_on, '0', "",
                         output_look_fails},
        lost_output_case{"OutputIdentityUnreadableOutputOverTheStart", over_the_map, map_off, '1', "",
                         output_look_fails},
        // The output is then closed rather than left on the map, and the map, which
        // could take its place, is left alone. No null device is to be had, as when
        // the program may open no more files.
        lost_output_case{"NoNullDeviceOutputAppended", appended_to_map, map_on, {}, "/dev/null",
                         "inject=open,openat:error=EMFILE"}),
    test::row_name);

// Whichever standard stream is closed, the map is opened on a descriptor past them,
// so it can never receive what is printed, and close-on-exec. strace records the
// open. A shell closes the stream once strace runs, as strace's own log would
// otherwise take the free descriptor.
struct closed_stream_case {
    std::string name;
    std::string redirection;  // the shell's way of closing the stream
    bool output_seen;         // whether standard output still shows the run
};

class ToggleClosedStream : public Toggle, public testing::WithParamInterface<closed_stream_case> {};

TEST_P(ToggleClosedStream, OpensTheMapPastTheStandardStreams)
{
    const closed_stream_case& c = GetParam();
    QUILLMARSH_NEED_STRACE();
    const std::string map = place_map(map_on);
    const fs::path opens_log = folder_.path() / "open.log";
    launch how = in_folder({"-c", "exec " + c.redirection + " \"$0\"", QUILLMARSH_TOGGLE});
    how.program = "/bin/sh";
    how.wrapper = under_strace({"-f", "-o", opens_log.string(), "-e", "trace=open,openat"});

    const test::outcome run = test::run_program(how);
    EXPECT_EQ(run.output, c.output_seen ? console(disabled) : "");
    EXPECT_EQ(run.errors, "");
    EXPECT_EQ(run.status, 0);
    expect_map(sample::with_flag(map, '0'));

    std::istringstream opens(test::read_file(opens_log));
    std::string line;
    std::smatch opened;
    // The map is opened for reading and writing by its name, or through the look's
    // hold on it; the look itself reads and writes nothing.
    const std::regex map_open(R"re(open(at)?\(.*"(quillmarsh_r\.bsp|/proc/self/fd/\d+)", ([^)]*)\) = (\d+))re");
    while (std::getline(opens, line) &&
           !(std::regex_search(line, opened, map_open) && opened[3].str().find("O_PATH") == std::string::npos)) {
    }
    ASSERT_FALSE(opened.empty()) << "the map was never opened";
    EXPECT_GE(std::stoi(opened[4]), 3) << line;
    EXPECT_NE(opened[3].str().find("O_CLOEXEC"), std::string::npos) << line;
}

INSTANTIATE_TEST_SUITE_P(Toggle, ToggleClosedStream,
                         testing::Values(closed_stream_case{"InputClosed", "<&-", true},
                                         closed_stream_case{"OutputClosed", ">&-", false},
                                         closed_stream_case{"ErrorsClosed", "2>&-", true}),
                         test::row_name);

// Faults of the disk under the real file: injected by strace into the program's
// system calls on the map alone, or a file-size limit that the flag byte lies past.
struct disk_fault_case {
    std::string name;
    std::string injection;  // strace's, if any
    std::optional<std::uint64_t> file_size_limit;
    std::string_view message;
    bool may_have_landed;  // whether the new flag byte may be in the map all the same
};

class ToggleDiskFault : public Toggle, public testing::WithParamInterface<disk_fault_case> {};

TEST_P(ToggleDiskFault, IsReportedAndNeverASuccess)
{
    const disk_fault_case& c = GetParam();
    if (c.file_size_limit && on_windows)
        GTEST_SKIP() << "Windows has no file-size limit";
    if (!c.injection.empty())
        QUILLMARSH_NEED_STRACE();
    const std::string map = place_map(map_on);
    launch how = in_folder();
    how.file_size_limit = c.file_size_limit;
    if (!c.injection.empty())
        how.wrapper = under_strace({"-o", "/dev/null", "-P", map_path().string(), "-e", c.injection});

    expect_clean_run(test::run_program(how), c.message);
    const std::string after = test::read_file(map_path());
    if (!c.may_have_landed || after != sample::with_flag(map, '0'))
        expect_map(map);
}

INSTANTIATE_TEST_SUITE_P(Toggle, ToggleDiskFault,
    testing::Values(disk_fault_case{"SignatureUnreadable", "inject=read:error=EIO", {}, cannot_read, false},
                    disk_fault_case{"FlagUnreadable", "inject=read:error=EIO:when=2", {}, cannot_read, false},
                    disk_fault_case{"DiskFull", "inject=write:error=ENOSPC", {}, cannot_write, false},
                    disk_fault_case{"SyncFails", "inject=fdatasync:error=EIO", {}, cannot_write, true},
                    disk_fault_case{"CloseFails", "inject=close:error=EIO", {}, cannot_write, true},
                    // The check once the map is open fails: it cannot be told to be the
                    // file looked at.
                    disk_fault_case{"MapUndescribedOnceOpen", check_after_open_fails, {}, cannot_open, false},
                    // 100 KiB, far short of the flag byte at 911358.
                    disk_fault_case{"FileSizeLimitBelowTheFlag", "", 100 * 1024, cannot_write, false}),
    test::row_name);

}  // namespace
}  // namespace quillmarsh

namespace quillmarsh {
namespace {

// The map's name changed between the look at it and the open, while the banner is
// held back by a terminal whose output is held, as Ctrl-S holds it: the map looked
// at is moved aside, and something else put under its name. Only the file looked at
// may be opened; whatever was put in its place is neither opened nor changed.
// A command line that runs what follows it where /proc is not mounted: in a mount
// namespace of its own, whose /proc is made private before it goes, so that nothing
// outside sees it go. The root's own propagation is left alone, as a chroot's root
// cannot change it.
const std::string without_proc = "/usr/bin/unshare --mount --propagation unchanged /bin/sh -c "
                                 "'mount --make-private /proc && umount -l /proc && exec \"$@\"' sh";

struct swap_case {
    std::string name;
    test::stand_in swapped_in;  // none: another map, with the measures off
    std::string_view message;
    bool looked_at_flipped;     // whether the map looked at is flipped
    bool without_proc = false;  // /proc is not mounted where the program runs, as in some chroots
};

class ToggleSwappedMap : public Toggle, public testing::WithParamInterface<swap_case> {};

TEST_P(ToggleSwappedMap, OpensOnlyTheFileLookedAt)
{
    const swap_case& c = GetParam();
    if (on_windows)
        GTEST_SKIP() << "Windows has no terminals of this kind";
    if (c.without_proc) {
        if (!test::running_as_root())
            GTEST_SKIP() << "only root may make a mount namespace without /proc";
        if (std::system(("exec >/dev/null 2>&1; " + without_proc + " true").c_str()) != 0)
            GTEST_SKIP() << "no mount namespace without /proc can be made here, as in some chroots";
        if (std::getenv("ASAN_OPTIONS") != nullptr)
            GTEST_SKIP() << "the sanitizers' runtime reads its options and the program's maps from /proc";
    }
    const std::string looked_at = place_map(map_on);
    const fs::path moved_aside = folder_.path() / "looked-at.bsp";
    const fs::path waiting = folder_.path() / "swapped-in";
    const std::string other = sample::map_bytes("0", 1 << 20);
    std::optional<test::map_stand_in> stand_in;
    if (c.swapped_in == test::stand_in::none)
        test::write_file(waiting, other);
    else
        stand_in.emplace(c.swapped_in, waiting);

    launch how = in_folder();
    how.input = how.output = {via::terminal};
    how.console = test::terminal::held_nonblocking;
    if (c.without_proc)
        how.wrapper = {"/bin/sh", "-c", without_proc + " \"$@\"", "sh"};
    test::program_run run(how);
    // Held at the banner, which follows the look.
    ASSERT_TRUE(run.until_holding(map_path())) << "the program never looked at the map";
    fs::rename(map_path(), moved_aside);
    fs::rename(waiting, map_path());
    run.release_output();
    EXPECT_EQ(run.output_until(prompt), console(c.message));
    run.send("\n");
    expect_clean_run(run.finish(false), c.message);

    EXPECT_EQ(test::difference(test::read_file(moved_aside), c.looked_at_flipped ? sample::with_flag(looked_at, '0')
                                                                                 : looked_at),
              "");
    if (c.swapped_in == test::stand_in::none) {
        expect_map(other);
    } else {
        fs::rename(map_path(), waiting);
        EXPECT_EQ(stand_in->writer_data(), "important\n");
    }
}

INSTANTIATE_TEST_SUITE_P(Toggle, ToggleSwappedMap,
    testing::Values(swap_case{"AnotherMap", test::stand_in::none, disabled, true},
                    // The program writing into the FIFO stays blocked, and keeps its data.
                    swap_case{"FifoWithAWriter", test::stand_in::fifo_with_writer, disabled, true},
                    // The name is looked at again instead, and found to be another file,
                    // which is not opened; nor is a FIFO, whose writer keeps its data.
                    swap_case{"AnotherMapWithoutProc", test::stand_in::none, cannot_open, false, true},
                    swap_case{"FifoWithAWriterWithoutProc", test::stand_in::fifo_with_writer, cannot_open, false,
                              true}),
    test::row_name);

// A job in the background of its terminal, as one started with "&" or by timeout,
// would be stopped by the terminal at its first read: neither program waits there,
// and nobody is asked to press Enter. Each ends by itself with its usual status,
// whether its output is at the terminal or in a pipe, as with "| tee".
struct background_case {
    std::string name;
    fs::path program;
    std::string output;
    int status;
    test::stream output_to = {via::terminal};
};

class InTheBackground : public test::ProgramTest, public testing::WithParamInterface<background_case> {};

TEST_P(InTheBackground, EndsWithoutWaiting)
{
    const background_case& c = GetParam();
    if (on_windows)
        GTEST_SKIP() << "Windows has no terminals of this kind";
    const std::string map = place_map(map_on);
    launch how = ProgramTest::in_folder(c.program);
    how.input = {via::terminal};
    how.output = c.output_to;
    how.background_job = true;

    const test::outcome done = test::program_run(how).finish(false);
    EXPECT_NE(done.status, test::background_job_stopped) << "the program was stopped by its terminal";
    EXPECT_EQ(done.status, c.status);
    EXPECT_EQ(done.output, c.output);
    EXPECT_EQ(done.errors, "");
    expect_map(c.program == QUILLMARSH_TOGGLE ? sample::with_flag(map, '0') : map);
}

INSTANTIATE_TEST_SUITE_P(Programs, InTheBackground,
    testing::Values(background_case{"Toggle", QUILLMARSH_TOGGLE, std::string(banner) + std::string(disabled), 0},
                    background_case{"Status", QUILLMARSH_STATUS, "Anti-Fence-Jump measures are ON.\n", 0},
                    background_case{"ToggleIntoAPipe", QUILLMARSH_TOGGLE, std::string(banner) + std::string(disabled), 0,
                                    {via::pipe}}),
    test::row_name);

// A run stopped at its prompt with Ctrl-Z and sent on in the background with "bg" is
// in the same place as one started there: it ends, with its usual status, rather
// than be stopped again by the terminal.
class MovedToTheBackground : public test::ProgramTest, public testing::WithParamInterface<background_case> {};

TEST_P(MovedToTheBackground, EndsWhereItWaited)
{
    const background_case& c = GetParam();
    if (on_windows)
        GTEST_SKIP() << "Windows has no terminals of this kind";
    const std::string map = place_map(map_on);
    launch how = ProgramTest::in_folder(c.program);
    how.input = how.output = {via::terminal};
    how.foreground_job = true;
    test::program_run run(how);

    EXPECT_EQ(run.output_until(prompt), c.output + std::string(prompt));
    ASSERT_TRUE(run.until_asleep());
    run.move_to_background();
    const test::outcome done = run.finish(false);
    EXPECT_NE(done.status, test::background_job_stopped) << "the program was stopped by its terminal";
    EXPECT_EQ(done.status, c.status);
    EXPECT_EQ(done.errors, "");
    expect_map(c.program == QUILLMARSH_TOGGLE ? sample::with_flag(map, '0') : map);
}

INSTANTIATE_TEST_SUITE_P(Programs, MovedToTheBackground,
    testing::Values(background_case{"Toggle", QUILLMARSH_TOGGLE, std::string(banner) + std::string(disabled), 0},
                    background_case{"Status", QUILLMARSH_STATUS, "Anti-Fence-Jump measures are ON.\n\n", 0}),
    test::row_name);

}  // namespace
}  // namespace quillmarsh
