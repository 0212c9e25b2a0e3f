// Runs the real toggle in a scratch folder and checks what it prints, its exit
// status and the map's bytes afterwards. The expected texts are written out in
// expected_texts.hpp, as an operator reads them, and not taken from the program's own
// sources.

#include "program_test.hpp"
#include "stand_in.hpp"
#include "whole_run.hpp"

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

// The toggle's whole run, as its output shows it: the banner, the one message and the
// prompt.
std::string shows(std::string_view message) { return banner + std::string(message) + std::string(prompt); }

// The same, as a Windows console shows it.
std::string console(std::string_view message) { return on_console(shows(message)); }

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

// A run handed its input, which then ends, always ends with status 0 and nothing on
// standard error: what it did is in its message and the map. Where its output is
// lost, nobody saw a prompt to answer, and the input is left open.

class ToggleRun : public test::WholeRun {};

TEST_P(ToggleRun, LeavesTheMapRightAndSaysWhatItDid)
{
    run_the_row(QUILLMARSH_TOGGLE, test::input_after_start::ended);
}

// Every call that describes a file, under each name a C library may give it.
const std::string describing_fails = "inject=stat,lstat,fstat,newfstatat,statx:error=EIO";
// strace matches the map's bare name both as a name and as the file an open
// descriptor is; its full path, only as the file of a descriptor. So with the bare
// name every look at the map fails. With the full path, the calls through a
// descriptor of the map are counted, in the program's own order, whichever call the C
// library makes of each: first the look at the map, through its hold on it, then the
// look at standard output where that is the map, then the check once the map is open.
// So the second such call is the output's where the output is the map, and the
// check after the open where it is not.
const std::string by_name = "quillmarsh_r.bsp";
const std::string second_description_fails = describing_fails + ":when=2";

std::vector<test::run_row> run_cases()
{
    using test::stand_in;
    return {
        {.name = "DisablesMeasuresThatAreOn", .map = map_on, .output = shows(disabled), .written = '0'},
        {.name = "EnablesMeasuresThatAreOff", .map = map_off, .output = shows(enabled), .written = '1'},
        {.name = "IgnoresArguments", .arguments = {"--enable", "quillmarsh_r.bsp", ""}, .map = map_on,
         .output = shows(disabled), .written = '0'},
        {.name = "NoMap", .output = shows(cannot_open)},
        {.name = "FolderInPlaceOfTheMap", .in_place = stand_in::folder, .output = shows(cannot_open)},
        {.name = "MapBesideTheProgramOnly", .map = map_on, .beside_program_only = true, .output = shows(cannot_open)},
        {.name = "FifoInPlaceOfTheMap", .in_place = stand_in::fifo, .output = shows(cannot_read)},
        // The program writing into the FIFO stays blocked, and keeps its data.
        {.name = "FifoWithAWriterInPlaceOfTheMap", .in_place = stand_in::fifo_with_writer,
         .output = shows(cannot_read)},
        {.name = "SocketInPlaceOfTheMap", .in_place = stand_in::listening_socket, .output = shows(cannot_read)},
        {.name = "MapShorterThanTheOffset", .map = short_map, .output = shows(signature_mismatch)},
        {.name = "MapEndsRightAfterTheSignature", .map = ends_after_signature, .output = shows(cannot_modify)},
        {.name = "UnknownFlag", .map = flag_two, .output = shows(cannot_modify)},
        {.name = "RefusesAReadOnlyMap", .map = map_on, .read_only = true, .output = shows(cannot_open),
         .not_under_wine = test::read_only_binds_not_root},

        // The wait ends at the first character that is not a zero byte, or at the end
        // of the input, and leaves the rest of the input unread.
        {.name = "InputAlreadyEnded", .output = shows(cannot_open)},
        {.name = "ZeroBytesThenNewline", .input = std::string("\0\0\nrest", 7), .output = shows(cannot_open),
         .unread = "rest"},
        {.name = "RestOfTheLineStaysUnread", .input = "yes\n", .output = shows(cannot_open), .unread = "es\n"},

        // Output kept in a log file is an output like any other: the log gets every
        // text. A log beside the map is on the map's own device, so a check that took
        // every file there for the map fails. A name that cannot lead to a map at all
        // is no map, and the reason goes into the log too; no map at all is no map
        // that the log could be.
        {.name = "LogBesideTheMap", .map = map_on, .output_to = test::log, .output = shows(disabled), .written = '0'},
        {.name = "NothingIntoALog", .output_to = test::log, .output = shows(cannot_open)},
        {.name = "IntoALogWhenTheMapsNameLoops", .in_place = stand_in::name_loops, .output_to = test::log,
         .output = shows(cannot_open)},
        {.name = "IntoALogWhenTheMapsNameGoesThroughAFile", .in_place = stand_in::name_through_a_file,
         .output_to = test::log, .output = shows(cannot_open)},
        {.name = "IntoALogWhenTheMapsNameIsTooLong", .in_place = stand_in::name_too_long, .output_to = test::log,
         .output = shows(cannot_open)},

        // Output that cannot get anywhere, or that would go into the map itself,
        // changes nothing for the map: exactly the flag byte changes, or nothing, and
        // the map keeps its length. Nobody saw the prompt, so the program does not
        // wait, and the input stays open to show it.
        {.name = "OutputRefused", .map = map_on, .output_to = {via::refused}, .output_lost = true, .written = '0',
         .not_on_windows = test::no_refusing_device},
        {.name = "OutputClosedWhileTurningOff", .map = map_on, .output_to = {via::closed}, .output_lost = true,
         .written = '0'},
        {.name = "OutputClosedWithAnUnknownFlag", .map = flag_two, .output_to = {via::closed}, .output_lost = true},
        {.name = "OutputClosedWithAShortMap", .map = short_map, .output_to = {via::closed}, .output_lost = true},
        {.name = "OutputReaderGoneWhileTurningOff", .map = map_on, .output_to = {via::reader_gone}, .output_lost = true,
         .written = '0'},
        {.name = "OutputReaderGoneWhileTurningOn", .map = map_off, .output_to = {via::reader_gone}, .output_lost = true,
         .written = '1'},
        {.name = "OutputAppendedToTheMap", .map = map_on, .output_to = test::appended_to_map, .output_lost = true,
         .written = '0'},
        {.name = "OutputOverTheStartOfTheMap", .map = map_off, .output_to = test::over_the_map, .output_lost = true,
         .written = '1'},
        // What cannot be told apart from the map is taken for it; a map that cannot
        // be identified is left alone.
        {.name = "MapUndescribedOutputAppended", .map = map_on, .output_to = test::appended_to_map,
         .injection = describing_fails, .traced = by_name, .output_lost = true},
        {.name = "MapUndescribedOutputOverTheStart", .map = map_off, .output_to = test::over_the_map,
         .injection = describing_fails, .traced = by_name, .output_lost = true},
        {.name = "OutputIdentityUnreadableOutputAppended", .map = map_on, .output_to = test::appended_to_map,
         .injection = second_description_fails, .output_lost = true, .written = '0'},
        {.name = "OutputIdentityUnreadableOutputOverTheStart", .map = map_off, .output_to = test::over_the_map,
         .injection = second_description_fails, .output_lost = true, .written = '1'},
        // The output is then closed rather than left on the map, and the map, which
        // could take its place, is left alone. No null device is to be had, as when
        // the program may open no more files.
        {.name = "NoNullDeviceOutputAppended", .map = map_on, .output_to = test::appended_to_map,
         .injection = "inject=open,openat:error=EMFILE", .traced = "/dev/null", .output_lost = true},

        // Whichever standard stream is closed, the map is opened past them.
        {.name = "InputClosed", .map = map_on, .closing = "<&-", .output = shows(disabled), .written = '0'},
        {.name = "OutputClosed", .map = map_on, .closing = ">&-", .written = '0'},
        {.name = "ErrorsClosed", .map = map_on, .closing = "2>&-", .output = shows(disabled), .written = '0'},

        // Faults of the disk under the real file, injected into the program's system
        // calls on the map alone, or a file-size limit that the flag byte lies past,
        // are reported and never a success.
        {.name = "SignatureUnreadable", .map = map_on, .injection = "inject=read:error=EIO",
         .output = shows(cannot_read)},
        {.name = "FlagUnreadable", .map = map_on, .injection = "inject=read:error=EIO:when=2",
         .output = shows(cannot_read)},
        {.name = "DiskFull", .map = map_on, .injection = "inject=write:error=ENOSPC", .output = shows(cannot_write)},
        {.name = "SyncFails", .map = map_on, .injection = "inject=fdatasync:error=EIO", .output = shows(cannot_write),
         .may_have_landed = '0'},
        {.name = "CloseFails", .map = map_on, .injection = "inject=close:error=EIO", .output = shows(cannot_write),
         .may_have_landed = '0'},
        // The check once the map is open fails: it cannot be told to be the file
        // looked at.
        {.name = "MapUndescribedOnceOpen", .map = map_on, .injection = second_description_fails,
         .output = shows(cannot_open)},
        // 100 KiB, far short of the flag byte at 911358.
        {.name = "FileSizeLimitBelowTheFlag", .map = map_on, .file_size_limit = 100 * 1024,
         .output = shows(cannot_write), .not_on_windows = test::no_file_size_limit},
    };
}  // NOLINT(clang-analyzer-cplusplus.NewDeleteLeaks): the rows' std::function, which it loses track of

INSTANTIATE_TEST_SUITE_P(Toggle, ToggleRun, testing::ValuesIn(run_cases()), test::row_name);

TEST_F(Toggle, TwoRunsRestoreTheMap)
{
    const std::string map = place_map(map_on);
    expect_clean_run(test::run_program(in_folder()), disabled);
    expect_clean_run(test::run_program(in_folder()), enabled);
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

// A run that someone may watch and answer: what it shows before its prompt, whether
// it then waits, idle, until a key, and what it leaves of what was typed. Unless a row
// says otherwise, the map has the measures on, and the run turns them off.
struct session_case {
    std::string name;
    test::stream input = {};
    test::stream output = {};
    test::stream errors = {};
    test::terminal console = test::terminal::plain;
    bool nonblocking_input = false;  // input that says "nothing yet" rather than wait
    bool input_ended = false;        // the input ends at once; the terminal, if any, is the output only
    test::stand_in in_place = test::stand_in::none;  // what stands under the map's name instead
    std::string traced = {};         // the path strace watches for the fault, if any
    std::string injection = {};      // the fault strace injects there
    std::string_view message = disabled;
    bool prompt_seen = true;         // whether the prompt reaches someone, who is then waited for
    std::string unseen_output = {};  // where it does not: what the output holds afterwards
    bool zeros_first = false;        // zero bytes are typed first, and do not end the wait
    std::string typed = "\n";
    std::optional<char> written = '0';  // the new flag byte, if the map is to change
    std::string_view not_on_windows = {};  // why Windows cannot have this row
};

class ToggleSession : public Toggle, public testing::WithParamInterface<session_case> {};

TEST_P(ToggleSession, WaitsOnlyWhereThePromptIsSeen)
{
    const session_case& c = GetParam();
    if (on_windows && !c.not_on_windows.empty())
        GTEST_SKIP() << c.not_on_windows;
    if (!c.injection.empty())
        QUILLMARSH_NEED_STRACE();
    const bool map_in_place = c.in_place == test::stand_in::none;
    const std::string map = map_in_place ? place_map(map_on) : sample::map_bytes("1");
    test::map_stand_in in_place(c.in_place, map_path(), map);
    QUILLMARSH_NEED_STAND_IN(in_place);
    launch how = in_folder();
    how.input = c.input;
    how.output = c.output;
    how.errors = c.errors;
    how.console = c.console;
    how.nonblocking_input = c.nonblocking_input;
    // A terminal in the map's place could become the terminal of a program that has
    // none, whose hangup would then end the run.
    if (c.in_place == test::stand_in::terminal)
        how.place = test::process_place::own_session;
    if (c.in_place == test::stand_in::behind_locked_folder)
        as_ordinary_user(how);
    if (!c.injection.empty())
        how.wrapper = test::under_strace({"-o", "/dev/null", "-P", c.traced, "-e", c.injection});
    const std::string after = c.written ? sample::with_flag(map, *c.written) : map;

    test::program_run run(how);
    if (c.input_ended)
        run.end_input();
    if (c.console == test::terminal::held_nonblocking) {
        // Held output is waited out, idle, and nothing of the run is lost.
        expect_idle_wait(run);
        run.release_output();
    }
    if (c.prompt_seen) {
        // By the time the prompt is out, the map is flipped and closed.
        EXPECT_EQ(run.output_until(on_console(prompt)), console(c.message));
        if (map_in_place) {
            EXPECT_FALSE(run.holds_open(map_path()));
            expect_map(after);
        }
        if (c.in_place == test::stand_in::terminal) {
            EXPECT_EQ(run.controlling_terminal(), 0) << "the terminal in the map's place became the program's own";
        }
        if (!c.input_ended) {
            expect_idle_wait(run);
            if (c.zeros_first) {
                run.send(std::string(2, '\0'));
                EXPECT_TRUE(run.running_after(300ms)) << "zero bytes ended the wait";
            }
            run.send(c.typed);
        }
    }
    const test::outcome done = run.finish(false);
    EXPECT_EQ(done.output, c.prompt_seen ? console(c.message) : c.unseen_output);
    EXPECT_EQ(done.errors, "");
    EXPECT_EQ(done.status, 0);
    EXPECT_FALSE(done.waited_for_input) << "nobody saw the prompt, or it was answered, yet the program waits";
    EXPECT_EQ(done.unread_input, "") << "left on the terminal, for the shell to run";
    if (map_in_place)
        expect_map(after);
    if (c.in_place == test::stand_in::behind_locked_folder) {
        EXPECT_EQ(test::difference(in_place.locked_map(), map), "");
    }
}

using test::no_terminals;
const std::string typed_ahead = "ytouch INJECTED\necho again\n";

std::vector<session_case> session_cases()
{
    using test::stand_in;
    using test::terminal;
    using test::at_terminal;
    return {
        // The wait lasts, idle, zero bytes or not, until a key arrives: on blocking
        // input, and on a console that another program left non-blocking, which says
        // "nothing yet" to a read, which is not the end of input.
        {.name = "BlockingInput", .zeros_first = true},
        {.name = "NonBlockingInput", .nonblocking_input = true, .zeros_first = true,
         .not_on_windows = "Windows consoles and pipes have no non-blocking mode for the C runtime"},

        // Once the prompt is seen, the program waits for Enter, and what else was
        // typed at a terminal along with it is dropped, so that the shell does not
        // run it once the program has ended, wherever the output goes. Standard error
        // closed is no reason not to wait: the prompt was seen.
        {.name = "ErrorsClosed", .errors = {via::closed},
         .not_on_windows = "the C runtime never leaves a standard stream closed"},
        {.name = "TypedAtATerminal", .input = at_terminal, .output = at_terminal, .typed = typed_ahead,
         .not_on_windows = no_terminals},
        // As "| tee" shows it.
        {.name = "TypedAtATerminalWithTheOutputInAPipe", .input = at_terminal, .typed = typed_ahead,
         .not_on_windows = no_terminals},

        // Terminals as other programs can leave them: every text gets out once the
        // terminal takes it, and the wait lasts until Enter, or until input that has
        // ended.
        {.name = "NonBlockingWithOutputHeld", .input = at_terminal, .output = at_terminal,
         .console = terminal::held_nonblocking, .not_on_windows = no_terminals},
        {.name = "NonBlockingWithOutputHeldAndInputEnded", .output = at_terminal,
         .console = terminal::held_nonblocking, .input_ended = true, .not_on_windows = no_terminals},
        {.name = "RawWithNoMinimumRead", .input = at_terminal, .output = at_terminal,
         .console = terminal::raw_no_minimum, .not_on_windows = no_terminals},
        // Enter alone ends the wait, though the terminal reports input only once five
        // keys are there.
        {.name = "RawWithAMinimumReadOfFive", .input = at_terminal, .output = at_terminal,
         .console = terminal::raw_minimum_five, .not_on_windows = no_terminals},

        // At a terminal, output into a file or a device is seen by nobody there: the
        // run says what it can and ends without asking for Enter. A pipe may be shown,
        // by tee or more, so the run waits there as usual.
        {.name = "AtATerminalIntoALog", .input = at_terminal, .output = test::log, .prompt_seen = false,
         .unseen_output = banner + std::string(disabled), .not_on_windows = no_terminals},
        {.name = "AtATerminalIntoTheNullDevice", .input = at_terminal,
         .output = test::into("/dev/null", file_mode::fresh), .prompt_seen = false, .not_on_windows = no_terminals},
        {.name = "AtATerminalIntoAPipe", .input = at_terminal, .not_on_windows = no_terminals},

        // A map behind a folder that the user may not search cannot be told apart
        // from any file, so it is left alone, and so is every file the output may be.
        // A pipe or a terminal is no file: it shows the whole run, which then waits
        // for Enter. A file gets nothing, and nobody saw the prompt.
        {.name = "UndescribedMapIntoAPipe", .in_place = stand_in::behind_locked_folder, .message = cannot_open},
        {.name = "UndescribedMapIntoAFile", .output = test::log, .in_place = stand_in::behind_locked_folder,
         .message = cannot_open, .prompt_seen = false},
        {.name = "UndescribedMapAtATerminal", .input = at_terminal, .output = at_terminal,
         .in_place = stand_in::behind_locked_folder, .message = cannot_open, .not_on_windows = no_terminals},

        // A terminal in the map's place is not opened, so it can never become the
        // program's own.
        {.name = "TerminalInPlaceOfTheMap", .in_place = stand_in::terminal, .message = cannot_read},
        // Standard error on the map, with no null device to put in its place: it is
        // closed rather than left on the map, and the map is left alone. Standard
        // output still shows the run, which waits for Enter as usual.
        {.name = "ErrorsOnTheMapWithNoNullDevice", .errors = test::appended_to_map, .traced = "/dev/null",
         .injection = "inject=open,openat:error=EMFILE", .message = cannot_open, .written = {}},
    };
}

INSTANTIATE_TEST_SUITE_P(Toggle, ToggleSession, testing::ValuesIn(session_cases()), test::row_name);

// The map's name changed between the look at it and the open, while the banner is
// held back by a terminal whose output is held, as Ctrl-S holds it: the map looked
// at is moved aside, and something else put under its name. Only the file looked at
// may be opened; whatever was put in its place is neither opened nor changed.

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
        GTEST_SKIP() << no_terminals;
    if (c.without_proc) {
        if (const std::optional<std::string> why_not = test::why_no_run_without_proc())
            GTEST_SKIP() << *why_not;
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
        how.wrapper = {"/bin/sh", "-c", test::without_proc + " \"$@\"", "sh"};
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

}  // namespace
}  // namespace quillmarsh
