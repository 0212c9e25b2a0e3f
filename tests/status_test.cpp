// Runs the real status program in a scratch folder: what it prints, its exit status,
// and a map that it leaves exactly as it was, to the byte and to its time of change.

#include "program_test.hpp"
#include "stand_in.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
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

using test::cannot_tell;
using test::off;
using test::on;

// What a run shows at a terminal: its one message, with no banner, an empty line, then
// the prompt. Anywhere else it prints its message alone, and ends at once.
std::string at_terminal(std::string_view message) { return std::string(message) + std::string(test::prompt); }

class Status : public test::ProgramTest {
protected:
    launch in_folder() const { return ProgramTest::in_folder(QUILLMARSH_STATUS); }

    // The map `bytes`, dated in place, or, where `undescribed`, behind a folder that an
    // ordinary user may not search, so that the map cannot be described to one.
    test::map_stand_in map_in_place(bool undescribed, const std::string& bytes)
    {
        if (!undescribed)
            place_dated_map(bytes);
        return test::map_stand_in(undescribed ? test::stand_in::behind_locked_folder : test::stand_in::none,
                                  map_path(), bytes);
    }

    // Runs the program as `how` says, with its input left open, as a script's may be:
    // an answer into a pipe or a file must come at once all the same.
    static test::outcome answer(const launch& how)
    {
        test::program_run run(how);
        return run.finish(false);
    }

    // Where nobody is asked to press Enter, the answer is the message alone.
    static void expect_run(const test::outcome& run, std::string_view message, int status)
    {
        test::expect_ended(run, test::on_console(test::alone(message)), status);
    }
};

// A log beside the map, made anew for the run, as ">status.log" makes it.
const test::stream log = test::into("status.log", file_mode::fresh);

// Input and output at the terminal, where the harness has one: on Windows it gives
// the programs pipes instead.
void at_terminal_where_there_is_one(launch& how)
{
    if (!test::on_windows)
        how.input = how.output = {via::terminal};
}

std::string lower_case_signature()
{
    std::string map = sample::map_bytes("1");
    map.replace(sample::record_offset + 1, 18, "fence jump attempt");
    return map;
}

struct status_case {
    std::string name;
    test::map_maker map;  // none for no map at all
    std::string_view message;
    int status;
};

using test::sample_of;

class StatusCase : public Status, public testing::WithParamInterface<status_case> {};

TEST_P(StatusCase, SaysWhichWayTheSwitchStandsAndChangesNothing)
{
    const status_case& c = GetParam();
    const std::string map = c.map ? place_dated_map(c.map()) : std::string();

    expect_run(answer(in_folder()), c.message, c.status);
    if (c.map)
        expect_untouched(map);
    EXPECT_EQ(fs::exists(map_path()), static_cast<bool>(c.map));
}

std::vector<status_case> status_cases()
{
    return {
        {"MeasuresOn", sample_of("1"), test::measures_on, on},
        {"MeasuresOff", sample_of("0"), test::measures_off, off},
        {"LongerValueStartingWithOne", sample_of("10"), test::measures_on, on},
        {"FlagTwo", sample_of("2"), test::cannot_modify, cannot_tell},
        {"SignatureInLowerCase", lower_case_signature, test::signature_mismatch, cannot_tell},
        {"MapShorterThanTheOffset", sample_of("1", 500'000), test::signature_mismatch, cannot_tell},
        {"MapEndsRightAfterTheSignature", sample_of("1", sample::flag_offset), test::cannot_modify, cannot_tell},
        {"NoMap", nullptr, test::cannot_open, cannot_tell},
    };
}  // NOLINT(clang-analyzer-cplusplus.NewDeleteLeaks): the rows' std::function, which it loses track of

INSTANTIATE_TEST_SUITE_P(Status, StatusCase, testing::ValuesIn(status_cases()), test::row_name);

// Whatever else stands under the map's name is not read, and not opened at all: a
// program blocked on a FIFO there stays blocked, and keeps its data. A name that
// cannot lead to a map is no map, and the reason goes into a log like any other
// output. A map behind a folder that the user may not search cannot be told from
// any file, but a pipe is no file: the answer goes into it.
struct in_place_case {
    std::string name;
    test::stand_in in_place;
    std::string_view message;
    test::stream output = {};  // a pipe, or a log
};

class StatusInPlaceOfTheMap : public Status, public testing::WithParamInterface<in_place_case> {};

TEST_P(StatusInPlaceOfTheMap, SaysWhyItCannotTell)
{
    const in_place_case& c = GetParam();
    test::map_stand_in in_place(c.in_place, map_path(), sample::map_bytes("1"));
    QUILLMARSH_NEED_STAND_IN(in_place);
    launch how = in_folder();
    if (c.in_place == test::stand_in::behind_locked_folder) {
        as_ordinary_user(how);
    }
    how.output = c.output;

    expect_run(answer(how), c.message, cannot_tell);
    if (c.in_place == test::stand_in::fifo_with_writer) {
        EXPECT_EQ(in_place.writer_data(), "important\n");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Status, StatusInPlaceOfTheMap,
    testing::Values(
        in_place_case{"Folder", test::stand_in::folder, test::cannot_open},
        in_place_case{"Fifo", test::stand_in::fifo, test::cannot_read},
        in_place_case{"FifoWithAWriter", test::stand_in::fifo_with_writer, test::cannot_read},
        in_place_case{"ListeningSocket", test::stand_in::listening_socket, test::cannot_read},
        in_place_case{"NameThatLoopsIntoALog", test::stand_in::name_loops, test::cannot_open, log},
        in_place_case{"NameThroughAFileIntoALog", test::stand_in::name_through_a_file, test::cannot_open, log},
        in_place_case{"NameTooLongIntoALog", test::stand_in::name_too_long, test::cannot_open, log},
        in_place_case{"UndescribedMapIntoAPipe", test::stand_in::behind_locked_folder, test::cannot_open}),
    test::row_name);

// Faults of the disk under the map, injected by strace: the map cannot be read, and
// nothing can be told of the switch.
struct status_fault_case {
    std::string name;
    std::string injection;
};

class StatusDiskFault : public Status, public testing::WithParamInterface<status_fault_case> {};

TEST_P(StatusDiskFault, CannotTell)
{
    QUILLMARSH_NEED_STRACE();
    const std::string map = place_dated_map(sample::map_bytes("1"));
    launch how = in_folder();
    how.wrapper = test::under_strace({"-o", "/dev/null", "-P", map_path().string(), "-e", GetParam().injection});

    expect_run(answer(how), test::cannot_read, cannot_tell);
    expect_untouched(map);
}

INSTANTIATE_TEST_SUITE_P(Status, StatusDiskFault,
                         testing::Values(status_fault_case{"PositioningFails", "inject=lseek:error=EIO"},
                                         status_fault_case{"SignatureUnreadable", "inject=read:error=EIO"},
                                         status_fault_case{"FlagUnreadable", "inject=read:error=EIO:when=2"}),
                         test::row_name);

// A map that may only be read is read all the same. Root may write any file, so on
// Linux the program runs as an ordinary user here.
TEST_F(Status, ReadsAReadOnlyMap)
{
    const std::string map = place_dated_map(sample::map_bytes("0"));
    fs::permissions(map_path(), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    launch how = in_folder();
    as_ordinary_user(how);

    expect_run(answer(how), test::measures_off, off);
    expect_untouched(map);
}

#ifdef _WIN32
// Another program holds the map open, and may even write, delete or rename it: the
// status program shares the map in every way, so it can still look. Only Windows
// lets a program that holds a file keep others out of it.
struct holder_case {
    std::string name;
    DWORD access;  // what the holder may do with the map
};

class StatusHeldMap : public Status, public testing::WithParamInterface<holder_case> {};

TEST_P(StatusHeldMap, ReadsAMapThatAnotherProgramHoldsOpen)
{
    const std::string map = place_dated_map(sample::map_bytes("1"));
    const HANDLE holder = CreateFileW(map_path().wstring().c_str(), GetParam().access,
                                      FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    const test::outcome run = answer(in_folder());
    CloseHandle(holder);
    expect_run(run, test::measures_on, on);
    expect_untouched(map);
}

INSTANTIATE_TEST_SUITE_P(Status, StatusHeldMap,
                         testing::Values(holder_case{"ForReadingAndDeleting", GENERIC_READ | DELETE},
                                         holder_case{"ForWritingToo", GENERIC_READ | GENERIC_WRITE | DELETE}),
                         test::row_name);
#endif

// Output that nobody sees: aimed at the map, it is kept out of it, and with its reader
// gone, it is lost. The map stays as it was, and nobody saw the prompt, so the
// program does not wait; it is not killed either. The exit status still answers for
// the state; help, which nobody got, is no answer.
struct aimed_case {
    std::string name;
    test::stream output;
    std::vector<std::string> arguments;
    int status;
};

class StatusUnseenOutput : public Status, public testing::WithParamInterface<aimed_case> {};

TEST_P(StatusUnseenOutput, LeavesTheMapAsItWas)
{
    const aimed_case& c = GetParam();
    const std::string map = place_dated_map(sample::map_bytes("1"));
    launch how = in_folder();
    how.arguments = c.arguments;
    how.output = c.output;

    const test::outcome done = answer(how);
    EXPECT_FALSE(done.waited_for_input) << "nobody saw the prompt, yet the program waits for Enter";
    EXPECT_EQ(done.status, c.status);
    EXPECT_EQ(done.errors, "");
    expect_untouched(map);
}

INSTANTIATE_TEST_SUITE_P(Status, StatusUnseenOutput,
                         testing::Values(aimed_case{"Appended", test::appended_to_map, {}, on},
                                         aimed_case{"OverTheStart", test::over_the_map, {}, on},
                                         aimed_case{"HelpAppended", test::appended_to_map, {"--help"}, cannot_tell},
                                         aimed_case{"ReaderGone", {via::reader_gone}, {}, on}),
                         test::row_name);

// Help and the version at once, and anything else refused, without a look at the map
// or a wait, even at a terminal with a map in place. Where the text cannot get out,
// as the disk is full, or the output may be the map as far as can be told, the
// answer is "cannot tell", never success.
struct argument_case {
    std::string name;
    std::vector<std::string> arguments;
    std::string output;
    std::string errors;
    int status;
    test::stream answer_to = {via::terminal};  // where the harness has one
    bool map_undescribed = false;  // the map is behind a folder the user may not search
    std::optional<std::uint64_t> file_size_limit = {};  // the most bytes any file may grow to (POSIX only)
};

class StatusArguments : public Status, public testing::WithParamInterface<argument_case> {};

TEST_P(StatusArguments, AreAnsweredAtOnce)
{
    const argument_case& c = GetParam();
    if (test::on_windows && c.answer_to.is == via::refused)
        GTEST_SKIP() << "Windows has no device that refuses every write";
    if (c.file_size_limit && test::on_windows)
        GTEST_SKIP() << "Windows has no file-size limit";
    const std::string map = sample::map_bytes("1");
    test::map_stand_in in_place = map_in_place(c.map_undescribed, map);
    QUILLMARSH_NEED_STAND_IN(in_place);
    launch how = in_folder();
    how.arguments = c.arguments;
    if (c.answer_to.is == via::terminal)
        at_terminal_where_there_is_one(how);
    else
        how.output = c.answer_to;
    how.file_size_limit = c.file_size_limit;
    if (c.map_undescribed) {
        as_ordinary_user(how);
    }

    const test::outcome run = answer(how);
    EXPECT_EQ(run.output, test::on_console(c.output));
    EXPECT_EQ(run.errors, test::on_console(c.errors));
    EXPECT_EQ(run.status, c.status);
    EXPECT_FALSE(run.waited_for_input);
    if (c.map_undescribed) {
        EXPECT_EQ(test::difference(in_place.locked_map(), map), "");
    } else {
        expect_untouched(map);
    }
}

const std::string usage = std::string(test::status_usage);
const test::stream help_file = test::into("help.txt", file_mode::fresh);

// "/?" is how a Windows user asks a console program for help; elsewhere it is only
// an argument.
const argument_case windows_help = test::on_windows
    ? argument_case{"WindowsHelpSwitch", {"/?"}, usage, "", on}
    : argument_case{"WindowsHelpSwitch", {"/?"}, "", "quillmarsh-status: unknown argument: /?\n" + usage, cannot_tell};

INSTANTIATE_TEST_SUITE_P(
    Status, StatusArguments,
    testing::Values(
        argument_case{"Help", {"--help"}, usage, "", on},
        argument_case{"Version", {"--version"}, std::string("quillmarsh-status ") + QUILLMARSH_VERSION_SETTING + "\n",
                      "", on},
        argument_case{"ShortOption", {"-h"}, "", "quillmarsh-status: unknown argument: -h\n" + usage, cannot_tell},
        argument_case{"Word", {"on"}, "", "quillmarsh-status: unknown argument: on\n" + usage, cannot_tell},
        argument_case{"HelpAndVersion", {"--help", "--version"}, "",
                      "quillmarsh-status: takes at most one argument\n" + usage, cannot_tell},
        windows_help,
        argument_case{"HelpIntoAFullDisk", {"--help"}, "", "", cannot_tell, {via::refused}},
        argument_case{"VersionIntoAFullDisk", {"--version"}, "", "", cannot_tell, {via::refused}},
        argument_case{"HelpIntoAFileWhileTheMapIsUndescribed", {"--help"}, "", "", cannot_tell,
                      help_file, true},
        // Only the first 100 bytes get out: a usage cut short is no answer.
        argument_case{"HelpIntoAFileTooSmallForIt", {"--help"}, usage.substr(0, 100), "", cannot_tell,
                      help_file, false, 100}),
    test::row_name);

// Where a person does not both look and type, the answer comes at once, and nothing
// of the input is read: a script fed to a shell through a pipe keeps every byte.
struct at_once_case {
    std::string name;
    test::stream input;
    test::stream output;
    std::string sent;  // what the input pipe carries, left open
    bool input_ended = false;
};

class StatusAtOnce : public Status, public testing::WithParamInterface<at_once_case> {};

TEST_P(StatusAtOnce, AnswersWithoutAPromptAndReadsNothing)
{
    const at_once_case& c = GetParam();
    if (test::on_windows)
        GTEST_SKIP() << "the harness gives Windows programs no console";
    place_dated_map(sample::map_bytes("0"));
    launch how = in_folder();
    how.input = c.input;
    how.output = c.output;
    test::program_run run(how);
    run.send(c.sent);
    if (c.input_ended)
        run.end_input();

    const test::outcome done = run.finish(false);
    EXPECT_EQ(done.output, test::alone(test::measures_off));
    EXPECT_EQ(done.status, off);
    EXPECT_FALSE(done.waited_for_input) << "the program waits for Enter, where no person is asked to press it";
    EXPECT_EQ(done.unread_input, c.sent);
}

INSTANTIATE_TEST_SUITE_P(
    Status, StatusAtOnce,
    testing::Values(at_once_case{"InputAtATerminalOutputIntoAPipe", {via::terminal}, {}, ""},
                    at_once_case{"InputAtATerminalOutputIntoAFile", {via::terminal}, log, ""},
                    at_once_case{"OutputAtATerminalInputEnded", {}, {via::terminal}, "", true},
                    at_once_case{"OutputAtATerminalInputAScript", {}, {via::terminal},
                                 "quillmarsh_state=$?\necho \"$quillmarsh_state\"\n"}),
    test::row_name);

// At a terminal, where a person looks, the prompt is out before the wait, which
// lasts, zero bytes or not, until a key. What else was typed with it is dropped. A
// map that cannot be described is no file that a terminal could be, so the reason
// is shown there, then the prompt.
struct terminal_case {
    std::string name;
    bool undescribed;  // the map is behind a folder that the user may not search
    std::string_view message;
    int status;
};

class StatusAtATerminal : public Status, public testing::WithParamInterface<terminal_case> {};

TEST_P(StatusAtATerminal, WaitsForEnter)
{
    const terminal_case& c = GetParam();
    if (test::on_windows)
        GTEST_SKIP() << "the harness gives Windows programs no console";
    const std::string map = sample::map_bytes("0");
    test::map_stand_in in_place = map_in_place(c.undescribed, map);
    QUILLMARSH_NEED_STAND_IN(in_place);
    launch how = in_folder();
    if (c.undescribed)
        as_ordinary_user(how);
    how.input = how.output = {via::terminal};
    test::program_run run(how);

    EXPECT_EQ(run.output_until(test::prompt), at_terminal(c.message));
    test::expect_idle_wait(run);
    run.send(std::string(2, '\0'));
    EXPECT_TRUE(run.running_after(300ms));
    run.send("ytouch INJECTED\n");
    const test::outcome done = run.finish(false);
    EXPECT_EQ(done.output, at_terminal(c.message));
    EXPECT_EQ(done.status, c.status);
    EXPECT_FALSE(done.waited_for_input);
    EXPECT_EQ(done.unread_input, "") << "left on the terminal, for the shell to run";
}

INSTANTIATE_TEST_SUITE_P(Status, StatusAtATerminal,
                         testing::Values(terminal_case{"MeasuresOff", false, test::measures_off, off},
                                         terminal_case{"MapUndescribed", true, test::cannot_open, cannot_tell}),
                         test::row_name);

}  // namespace
}  // namespace quillmarsh
