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

// What the output shows of a run that was handed its input and ended.
enum class shown {
    whole_run,  // the banner, the message and the prompt
    nothing,    // the output was closed before the program started
    lost,       // the output goes where nobody sees it: nothing to compare, and no wait
};

// One run of the toggle, handed its input, which then ends, or, where its output is
// lost, left open, as nobody saw a prompt to answer. The toggle always ends with
// status 0 and nothing on standard error: what it did is in its message and the map.
struct run_case {
    std::string name;
    map_maker map;                   // the sample map, where there is one
    std::string_view message;        // what the run says
    std::optional<char> written;     // the new flag byte, if the map is to change
    test::stand_in in_place = test::stand_in::none;  // what stands under the map's name instead
    std::vector<std::string> arguments = {};
    test::stream output = {};
    shown seen = shown::whole_run;
    std::string input = {};   // what the input holds before it ends
    std::string unread = {};  // what must be left of it
    // The path strace watches for the fault; none for the map's full path, which
    // matches only the calls through the map's descriptors.
    std::string traced = {};
    std::string injection = {};  // the fault strace injects there, if any
    std::optional<std::uint64_t> file_size_limit = {};
    // A sync or a close that fails comes after the write: the new flag byte, this
    // one, may be in the map all the same, though it was never reported as done.
    std::optional<char> may_have_landed = {};
    bool read_only = false;            // the map may only be read, and the program runs as an ordinary user
    bool beside_program_only = false;  // the map is beside the program, and the program runs elsewhere
    std::string closing = {};          // a shell's redirection that closes a standard stream for the run
    std::string_view not_on_windows = {};  // why Windows cannot have this row
};

class ToggleRun : public Toggle, public testing::WithParamInterface<run_case> {};

// The map's open in the log of the opens that strace kept: it is opened for reading
// and writing by its name, or through the look's hold on it; the look itself reads
// and writes nothing. Whichever standard stream was closed, the map's descriptor is
// past them, so it can never receive what is printed, and it is close-on-exec.
void expect_map_opened_past_the_standard_streams(const fs::path& opens_log)
{
    std::istringstream opens(test::read_file(opens_log));
    std::string line;
    std::smatch opened;
    const std::regex map_open(R"re(open(at)?\(.*"(quillmarsh_r\.bsp|/proc/self/fd/\d+)", ([^)]*)\) = (\d+))re");
    while (std::getline(opens, line) &&
           !(std::regex_search(line, opened, map_open) && opened[3].str().find("O_PATH") == std::string::npos)) {
    }
    ASSERT_FALSE(opened.empty()) << "the map was never opened";
    EXPECT_GE(std::stoi(opened[4]), 3) << line;
    EXPECT_NE(opened[3].str().find("O_CLOEXEC"), std::string::npos) << line;
}

TEST_P(ToggleRun, LeavesTheMapRightAndSaysWhatItDid)
{
    const run_case& c = GetParam();
    if (on_windows && !c.not_on_windows.empty())
        GTEST_SKIP() << c.not_on_windows;
    if (c.read_only && test::under_wine())
        GTEST_SKIP() << "Wine keeps the read-only attribute as Unix permissions, which root ignores";
    if (!c.injection.empty() || !c.closing.empty())
        QUILLMARSH_NEED_STRACE();
    const std::string map = c.map ? place_map(c.map) : std::string();
    test::map_stand_in in_place(c.in_place, map_path());
    QUILLMARSH_NEED_STAND_IN(in_place);
    launch how = in_folder(c.arguments);
    how.output = c.output;
    how.file_size_limit = c.file_size_limit;
    if (c.read_only) {
        // Root may write any file, so on Linux the program runs as an ordinary user. On
        // Windows the file gets the read-only attribute, which binds every user.
        fs::permissions(map_path(), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
        as_ordinary_user(how);
    }
    if (c.beside_program_only) {
        how.program = ProgramTest::program_copy(QUILLMARSH_TOGGLE);
        how.folder = folder_.path() / "elsewhere";
        fs::create_directory(how.folder);
    }
    const fs::path opens_log = folder_.path() / "open.log";
    if (!c.closing.empty()) {
        // A shell closes the stream once strace runs, as strace's own log would
        // otherwise take the free descriptor.
        how.arguments = {"-c", "exec " + c.closing + " \"$0\"", how.program.string()};
        how.program = "/bin/sh";
        how.wrapper = test::under_strace({"-f", "-o", opens_log.string(), "-e", "trace=open,openat"});
    } else if (!c.injection.empty()) {
        how.wrapper = test::under_strace(
            {"-o", "/dev/null", "-P", c.traced.empty() ? map_path().string() : c.traced, "-e", c.injection});
    }

    test::program_run run(how);
    test::outcome done;
    if (c.seen == shown::lost) {
        done = run.finish(false);
    } else {
        run.send(c.input);
        done = run.finish();
        EXPECT_EQ(done.output, c.seen == shown::whole_run ? console(c.message) : "");
        EXPECT_EQ(done.unread_input, c.unread);
    }
    EXPECT_EQ(test::without_strace_notes(done.errors), "");
    EXPECT_EQ(done.status, 0);
    EXPECT_FALSE(done.waited_for_input) << "the program waited for input that would never come";

    if (c.map && !(c.may_have_landed && test::read_file(map_path()) == sample::with_flag(map, *c.may_have_landed)))
        expect_map(c.written ? sample::with_flag(map, *c.written) : map);
    if (c.in_place == test::stand_in::fifo_with_writer) {
        EXPECT_EQ(in_place.writer_data(), "important\n");
    }
    // A missing map is never made, neither in the working folder nor beside the program.
    const bool map_in_folder = c.map || c.in_place != test::stand_in::none;
    EXPECT_EQ(fs::exists(fs::symlink_status(how.folder / "quillmarsh_r.bsp")), map_in_folder && !c.beside_program_only);
    if (!c.closing.empty())
        expect_map_opened_past_the_standard_streams(opens_log);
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

std::vector<run_case> run_cases()
{
    using test::stand_in;
    return {
        {.name = "DisablesMeasuresThatAreOn", .map = map_on, .message = disabled, .written = '0'},
        {.name = "EnablesMeasuresThatAreOff", .map = map_off, .message = enabled, .written = '1'},
        {.name = "IgnoresArguments", .map = map_on, .message = disabled, .written = '0',
         .arguments = {"--enable", "quillmarsh_r.bsp", ""}},
        {.name = "NoMap", .map = nullptr, .message = cannot_open, .written = {}},
        {.name = "FolderInPlaceOfTheMap", .map = nullptr, .message = cannot_open, .written = {},
         .in_place = stand_in::folder},
        {.name = "MapBesideTheProgramOnly", .map = map_on, .message = cannot_open, .written = {},
         .beside_program_only = true},
        {.name = "FifoInPlaceOfTheMap", .map = nullptr, .message = cannot_read, .written = {},
         .in_place = stand_in::fifo},
        // The program writing into the FIFO stays blocked, and keeps its data.
        {.name = "FifoWithAWriterInPlaceOfTheMap", .map = nullptr, .message = cannot_read, .written = {},
         .in_place = stand_in::fifo_with_writer},
        {.name = "SocketInPlaceOfTheMap", .map = nullptr, .message = cannot_read, .written = {},
         .in_place = stand_in::listening_socket},
        {.name = "MapShorterThanTheOffset", .map = short_map, .message = signature_mismatch, .written = {}},
        {.name = "MapEndsRightAfterTheSignature", .map = ends_after_signature, .message = cannot_modify,
         .written = {}},
        {.name = "UnknownFlag", .map = flag_two, .message = cannot_modify, .written = {}},
        {.name = "RefusesAReadOnlyMap", .map = map_on, .message = cannot_open, .written = {}, .read_only = true},

        // The wait ends at the first character that is not a zero byte, or at the end
        // of the input, and leaves the rest of the input unread.
        {.name = "InputAlreadyEnded", .map = nullptr, .message = cannot_open, .written = {}},
        {.name = "ZeroBytesThenNewline", .map = nullptr, .message = cannot_open, .written = {},
         .input = std::string("\0\0\nrest", 7), .unread = "rest"},
        {.name = "RestOfTheLineStaysUnread", .map = nullptr, .message = cannot_open, .written = {},
         .input = "yes\n", .unread = "es\n"},

        // Output kept in a log file is an output like any other: the log gets every
        // text. A log beside the map is on the map's own device, so a check that took
        // every file there for the map fails. A name that cannot lead to a map at all
        // is no map, and the reason goes into the log too; no map at all is no map
        // that the log could be.
        {.name = "LogBesideTheMap", .map = map_on, .message = disabled, .written = '0', .output = test::log},
        {.name = "NothingIntoALog", .map = nullptr, .message = cannot_open, .written = {}, .output = test::log},
        {.name = "IntoALogWhenTheMapsNameLoops", .map = nullptr, .message = cannot_open, .written = {},
         .in_place = stand_in::name_loops, .output = test::log},
        {.name = "IntoALogWhenTheMapsNameGoesThroughAFile", .map = nullptr, .message = cannot_open,
         .written = {}, .in_place = stand_in::name_through_a_file, .output = test::log},
        {.name = "IntoALogWhenTheMapsNameIsTooLong", .map = nullptr, .message = cannot_open, .written = {},
         .in_place = stand_in::name_too_long, .output = test::log},

        // Output that cannot get anywhere, or that would go into the map itself,
        // changes nothing for the map: exactly the flag byte changes, or nothing, and
        // the map keeps its length. Nobody saw the prompt, so the program does not
        // wait, and the input stays open to show it.
        {.name = "OutputRefused", .map = map_on, .message = {}, .written = '0', .output = {via::refused},
         .seen = shown::lost, .not_on_windows = test::no_refusing_device},
        {.name = "OutputClosedWhileTurningOff", .map = map_on, .message = {}, .written = '0',
         .output = {via::closed}, .seen = shown::lost},
        {.name = "OutputClosedWithAnUnknownFlag", .map = flag_two, .message = {}, .written = {},
         .output = {via::closed}, .seen = shown::lost},
        {.name = "OutputClosedWithAShortMap", .map = short_map, .message = {}, .written = {},
         .output = {via::closed}, .seen = shown::lost},
        {.name = "OutputReaderGoneWhileTurningOff", .map = map_on, .message = {}, .written = '0',
         .output = {via::reader_gone}, .seen = shown::lost},
        {.name = "OutputReaderGoneWhileTurningOn", .map = map_off, .message = {}, .written = '1',
         .output = {via::reader_gone}, .seen = shown::lost},
        {.name = "OutputAppendedToTheMap", .map = map_on, .message = {}, .written = '0',
         .output = test::appended_to_map, .seen = shown::lost},
        {.name = "OutputOverTheStartOfTheMap", .map = map_off, .message = {}, .written = '1',
         .output = test::over_the_map, .seen = shown::lost},
        // What cannot be told apart from the map is taken for it; a map that cannot
        // be identified is left alone.
        {.name = "MapUndescribedOutputAppended", .map = map_on, .message = {}, .written = {},
         .output = test::appended_to_map, .seen = shown::lost, .traced = by_name, .injection = describing_fails},
        {.name = "MapUndescribedOutputOverTheStart", .map = map_off, .message = {}, .written = {},
         .output = test::over_the_map, .seen = shown::lost, .traced = by_name, .injection = describing_fails},
        {.name = "OutputIdentityUnreadableOutputAppended", .map = map_on, .message = {}, .written = '0',
         .output = test::appended_to_map, .seen = shown::lost, .injection = second_description_fails},
        {.name = "OutputIdentityUnreadableOutputOverTheStart", .map = map_off, .message = {}, .written = '1',
         .output = test::over_the_map, .seen = shown::lost, .injection = second_description_fails},
        // The output is then closed rather than left on the map, and the map, which
        // could take its place, is left alone. No null device is to be had, as when
        // the program may open no more files.
        {.name = "NoNullDeviceOutputAppended", .map = map_on, .message = {}, .written = {},
         .output = test::appended_to_map, .seen = shown::lost, .traced = "/dev/null",
         .injection = "inject=open,openat:error=EMFILE"},

        // Whichever standard stream is closed, the map is opened past them.
        {.name = "InputClosed", .map = map_on, .message = disabled, .written = '0', .closing = "<&-"},
        {.name = "OutputClosed", .map = map_on, .message = disabled, .written = '0', .seen = shown::nothing,
         .closing = ">&-"},
        {.name = "ErrorsClosed", .map = map_on, .message = disabled, .written = '0', .closing = "2>&-"},

        // Faults of the disk under the real file, injected into the program's system
        // calls on the map alone, or a file-size limit that the flag byte lies past,
        // are reported and never a success.
        {.name = "SignatureUnreadable", .map = map_on, .message = cannot_read, .written = {},
         .injection = "inject=read:error=EIO"},
        {.name = "FlagUnreadable", .map = map_on, .message = cannot_read, .written = {},
         .injection = "inject=read:error=EIO:when=2"},
        {.name = "DiskFull", .map = map_on, .message = cannot_write, .written = {},
         .injection = "inject=write:error=ENOSPC"},
        {.name = "SyncFails", .map = map_on, .message = cannot_write, .written = {},
         .injection = "inject=fdatasync:error=EIO", .may_have_landed = '0'},
        {.name = "CloseFails", .map = map_on, .message = cannot_write, .written = {},
         .injection = "inject=close:error=EIO", .may_have_landed = '0'},
        // The check once the map is open fails: it cannot be told to be the file
        // looked at.
        {.name = "MapUndescribedOnceOpen", .map = map_on, .message = cannot_open, .written = {},
         .injection = second_description_fails},
        // 100 KiB, far short of the flag byte at 911358.
        {.name = "FileSizeLimitBelowTheFlag", .map = map_on, .message = cannot_write, .written = {},
         .file_size_limit = 100 * 1024, .not_on_windows = test::no_file_size_limit},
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

// A command line that runs what follows it where /proc is not mounted: in a mount
// namespace of its own, whose /proc is made private before it goes, so that nothing
// outside sees it go. The root's own propagation is left alone, as a chroot's root
// cannot change it.
const std::string without_proc = "/usr/bin/unshare --mount --propagation unchanged /bin/sh -c "
                                 "'mount --make-private /proc && umount -l /proc && exec \"$@\"' sh";

// Why a run without /proc cannot be had here, or nothing where it can.
std::optional<std::string> why_no_run_without_proc()
{
    if (!test::running_as_root())
        return "only root may make a mount namespace without /proc";
    if (std::system(("exec >/dev/null 2>&1; " + without_proc + " true").c_str()) != 0)
        return "no mount namespace without /proc can be made here, as in some chroots";
    if (std::getenv("ASAN_OPTIONS") != nullptr)
        return "the sanitizers' runtime reads its options and the program's maps from /proc";
    return std::nullopt;
}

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
        if (const std::optional<std::string> why_not = why_no_run_without_proc())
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
    if (const std::optional<std::string> why_not = why_no_run_without_proc())
        GTEST_SKIP() << *why_not;
    const std::string map = place_map(map_on);
    launch how = ProgramTest::in_folder(c.program, c.arguments);
    how.wrapper = {"/bin/sh", "-c", without_proc + " \"$@\"", "sh"};

    const test::outcome done = test::run_program(how);
    EXPECT_EQ(done.output, c.output);
    EXPECT_EQ(done.errors, "");
    EXPECT_EQ(done.status, c.status);
    expect_map(c.written ? sample::with_flag(map, *c.written) : map);
}

INSTANTIATE_TEST_SUITE_P(
    Programs, WithoutProc,
    testing::Values(
        without_proc_case{"Toggle", QUILLMARSH_TOGGLE, {}, banner + std::string(disabled) + std::string(prompt), 0, '0'},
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
