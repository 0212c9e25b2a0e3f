// Runs the real status program in a scratch folder: what it prints, its exit status,
// and a map that it leaves exactly as it was, to the byte and to its time of change.

#include "program_test.hpp"
#include "stand_in.hpp"
#include "whole_run.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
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

class Status : public test::ProgramTest {
protected:
    launch in_folder() const { return ProgramTest::in_folder(QUILLMARSH_STATUS); }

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

using test::map_on;

// One run that answers without a prompt, its input left open, as a script's may be:
// its output and errors, its exit status, and the map exactly as it was, to its time
// of change. A map behind a folder that an ordinary user may not search is read
// back once the folder is open again.
class StatusAnswer : public test::WholeRun {};

TEST_P(StatusAnswer, SaysWhatItCanAndChangesNothing)
{
    run_the_row(QUILLMARSH_STATUS, test::input_after_start::left_open);
}

const std::string usage = std::string(test::status_usage);
const test::stream help_file = test::into("help.txt", file_mode::fresh);
using test::at_terminal;

std::string refused(std::string_view argument)
{
    return "quillmarsh-status: unknown argument: " + std::string(argument) + "\n" + usage;
}

std::vector<test::run_row> answer_cases()
{
    using test::alone;
    using test::stand_in;
    using test::trouble;
    const test::stream errors_log = test::into("errors.log", file_mode::fresh);
    return {
        // Which way the switch stands, or why that cannot be told.
        {.name = "MeasuresOn", .map = map_on, .output = alone(test::measures_on), .status = on},
        {.name = "MeasuresOff", .map = test::map_off, .output = alone(test::measures_off), .status = off},
        {.name = "LongerValueStartingWithOne", .map = test::sample_of("10"), .output = alone(test::measures_on),
         .status = on},
        {.name = "FlagTwo", .map = test::flag_two, .errors = trouble(test::cannot_modify, test::flag_neither),
         .status = cannot_tell},
        {.name = "SignatureInLowerCase", .map = test::lower_case_signature(),
         .errors = trouble(test::signature_mismatch, test::signature_differs), .status = cannot_tell},
        {.name = "MapShorterThanTheOffset", .map = test::short_map,
         .errors = trouble(test::signature_mismatch, test::signature_differs), .status = cannot_tell},
        {.name = "MapEndsRightAfterTheSignature", .map = test::ends_after_signature,
         .errors = trouble(test::cannot_modify, test::flag_neither), .status = cannot_tell},
        {.name = "NoMap", .errors = trouble(test::cannot_open, test::no_such_file), .status = cannot_tell},
        // A map that may only be read is read all the same.
        {.name = "ReadsAReadOnlyMap", .map = test::map_off, .read_only = true, .output = alone(test::measures_off),
         .status = off},

        // Whatever else stands under the map's name is not read, and not opened at
        // all: a program blocked on a FIFO there stays blocked, and keeps its data. A
        // name that cannot lead to a map is no map, and the reason goes into a log
        // like any other output. A map behind a folder that the user may not search
        // cannot be told from any file, but a pipe is no file: the reason goes into it.
        {.name = "FolderInPlaceOfTheMap", .in_place = stand_in::folder,
         .errors = trouble(test::cannot_open, test::folder_in_place), .status = cannot_tell},
        {.name = "FifoInPlaceOfTheMap", .in_place = stand_in::fifo,
         .errors = trouble(test::cannot_read, test::not_a_plain_file), .status = cannot_tell},
        {.name = "FifoWithAWriterInPlaceOfTheMap", .in_place = stand_in::fifo_with_writer,
         .errors = trouble(test::cannot_read, test::not_a_plain_file), .status = cannot_tell},
        {.name = "ListeningSocketInPlaceOfTheMap", .in_place = stand_in::listening_socket,
         .errors = trouble(test::cannot_read, test::not_a_plain_file), .status = cannot_tell},
        {.name = "NameThatLoopsIntoALog", .in_place = stand_in::name_loops, .output_to = test::log,
         .errors_to = errors_log, .errors = trouble(test::cannot_open, test::name_loops), .status = cannot_tell},
        {.name = "NameThroughAFileIntoALog", .in_place = stand_in::name_through_a_file, .output_to = test::log,
         .errors_to = errors_log, .errors = trouble(test::cannot_open, test::not_a_folder), .status = cannot_tell},
        {.name = "NameTooLongIntoALog", .in_place = stand_in::name_too_long, .output_to = test::log,
         .errors_to = errors_log, .errors = trouble(test::cannot_open, test::name_too_long), .status = cannot_tell},
        {.name = "UndescribedMapIntoAPipe", .map = map_on, .in_place = stand_in::behind_locked_folder,
         .errors = trouble(test::cannot_open, test::permission_denied), .status = cannot_tell},
        // No descriptor is left for the look: the map is known by its name alone, so a
        // log of the answer is told apart from it.
        {.name = "NoDescriptorLeftIntoLogs", .map = map_on, .output_to = test::log, .errors_to = errors_log,
         .injection = "inject=open,openat:error=EMFILE", .traced = "quillmarsh_r.bsp",
         .errors = trouble(test::cannot_open, test::too_many_open), .status = cannot_tell},
        // So is a map that is a link, by the file it leads to.
        {.name = "NoDescriptorLeftForALinkedMap", .map = map_on, .in_place = stand_in::link_to_map,
         .injection = "inject=open,openat:error=EMFILE", .traced = "quillmarsh_r.bsp",
         .errors = trouble(test::cannot_open, test::too_many_open), .status = cannot_tell},
        // A look that fails for any other reason: the map is known by its entry, so
        // that the reason still reaches a log.
        {.name = "LookFailsIntoALog", .map = map_on, .output_to = test::log, .errors_to = errors_log,
         .injection = "inject=open,openat:error=EIO", .traced = "quillmarsh_r.bsp",
         .errors = trouble(test::cannot_open, test::input_output), .status = cannot_tell},
        // What the map is cannot be read once it is opened, after the look's own
        // read of it: the system's reason, not a swap that nobody made.
        {.name = "OpenedMapUndescribed", .map = map_on, .injection = "inject=%%stat:error=EIO:when=2",
         .errors = trouble(test::cannot_open, test::input_output), .status = cannot_tell},
        // Output aimed at the map, and no null device to put in its place: the map is
        // not opened, and the reason is told wherever it can be, in the check's line
        // too.
        {.name = "NoNullDeviceForOutputAimedAtTheMap", .map = map_on, .output_to = test::appended_to_map,
         .injection = "inject=open,openat:error=EMFILE", .traced = "/dev/null", .output_lost = true,
         .errors = trouble(test::cannot_open, test::no_safe_output(test::too_many_open)), .status = cannot_tell},
        {.name = "CheckWithNoNullDeviceForErrorsAimedAtTheMap", .arguments = {"--expect", "on"}, .map = map_on,
         .errors_to = test::appended_to_map, .injection = "inject=open,openat:error=EMFILE", .traced = "/dev/null",
         .output = "ANTI-FENCE-JUMP UNKNOWN: Error: Could not open file. quillmarsh_r.bsp: " +
                   test::no_safe_output(test::too_many_open) + "\n",
         .status = 3},

        // Faults of the disk under the map: it cannot be read, and nothing can be told
        // of the switch.
        {.name = "PositioningFails", .map = map_on, .injection = "inject=lseek:error=EIO",
         .errors = trouble(test::cannot_read, test::input_output), .status = cannot_tell},
        {.name = "SignatureUnreadable", .map = map_on, .injection = "inject=read:error=EIO",
         .errors = trouble(test::cannot_read, test::input_output), .status = cannot_tell},
        {.name = "FlagUnreadable", .map = map_on, .injection = "inject=read:error=EIO:when=2",
         .errors = trouble(test::cannot_read, test::input_output), .status = cannot_tell},

        // Output that nobody sees: aimed at the map, it is kept out of it, and with
        // its reader gone, it is lost. The map stays as it was, and the program is
        // not killed. The exit status still answers for the state; help, which nobody
        // got, is no answer.
        {.name = "OutputAppendedToTheMap", .map = map_on, .output_to = test::appended_to_map, .output_lost = true,
         .status = on},
        {.name = "OutputOverTheStartOfTheMap", .map = map_on, .output_to = test::over_the_map, .output_lost = true,
         .status = on},
        {.name = "HelpAppendedToTheMap", .arguments = {"--help"}, .map = map_on, .output_to = test::appended_to_map,
         .output_lost = true, .status = cannot_tell},
        {.name = "OutputReaderGone", .map = map_on, .output_to = {via::reader_gone}, .output_lost = true, .status = on},

        // Help and the version at once, and anything else refused, without a look at
        // the map or a wait, even at a terminal with a map in place. Where the text
        // cannot get out, as the disk is full, or the output may be the map as far
        // as can be told, the answer is "cannot tell", never success.
        {.name = "Help", .arguments = {"--help"}, .map = map_on, .input_from = at_terminal, .output_to = at_terminal,
         .output = usage, .status = on},
        {.name = "ShortHelp", .arguments = {"-h"}, .map = map_on, .input_from = at_terminal, .output_to = at_terminal,
         .output = usage, .status = on},
        {.name = "Version", .arguments = {"--version"}, .map = map_on, .input_from = at_terminal,
         .output_to = at_terminal, .output = std::string("quillmarsh-status ") + QUILLMARSH_VERSION_SETTING + "\n",
         .status = on},
        {.name = "Word", .arguments = {"on"}, .map = map_on, .input_from = at_terminal, .output_to = at_terminal,
         .errors = refused("on"), .status = cannot_tell},
        // Near misses of the options are no options.
        {.name = "NearMissOfVersion", .arguments = {"--verbose"}, .map = map_on, .input_from = at_terminal,
         .output_to = at_terminal, .errors = refused("--verbose"), .status = cannot_tell},
        {.name = "NearMissOfHelp", .arguments = {"--helpme"}, .map = map_on, .input_from = at_terminal,
         .output_to = at_terminal, .errors = refused("--helpme"), .status = cannot_tell},
        {.name = "NearMissOfExpect", .arguments = {"--expected=on"}, .map = map_on, .input_from = at_terminal,
         .output_to = at_terminal, .errors = refused("--expected=on"), .status = cannot_tell},
        {.name = "DoubleDash", .arguments = {"--"}, .map = map_on, .input_from = at_terminal, .output_to = at_terminal,
         .errors = refused("--"), .status = cannot_tell},
        {.name = "Dash", .arguments = {"-"}, .map = map_on, .input_from = at_terminal, .output_to = at_terminal,
         .errors = refused("-"), .status = cannot_tell},
        // An escape that would retitle the terminal, shown as the shell quotes it.
        {.name = "ControlCharacters", .arguments = {"\x1b]0;x\a"}, .map = map_on, .input_from = at_terminal,
         .output_to = at_terminal, .errors = refused("$'\\E]0;x\\a'"), .status = cannot_tell},
        {.name = "HelpAndVersion", .arguments = {"--help", "--version"}, .map = map_on, .input_from = at_terminal,
         .output_to = at_terminal, .errors = "quillmarsh-status: takes at most one argument\n" + usage,
         .status = cannot_tell},
        // "/?" is how a Windows user asks a console program for help; elsewhere it is
        // only an argument.
        test::on_windows
            ? test::run_row{.name = "WindowsHelpMark", .arguments = {"/?"}, .map = map_on, .input_from = at_terminal,
                            .output_to = at_terminal, .output = usage, .status = on}
            : test::run_row{.name = "WindowsHelpMark", .arguments = {"/?"}, .map = map_on, .input_from = at_terminal,
                            .output_to = at_terminal, .errors = refused("/?"), .status = cannot_tell},
        // A monitoring check: one line on standard output, as the Nagios plugin
        // guidelines give it, and their exit status: OK, CRITICAL or UNKNOWN.
        {.name = "CheckAsExpected", .arguments = {"--expect", "off"}, .map = test::map_off,
         .output = "ANTI-FENCE-JUMP OK: measures are OFF, as expected\n", .status = 0},
        {.name = "CheckTheOtherWay", .arguments = {"--expect", "off"}, .map = map_on,
         .output = "ANTI-FENCE-JUMP CRITICAL: measures are ON, expected OFF\n", .status = 2},
        {.name = "CheckInOneWord", .arguments = {"--expect=on"}, .map = test::map_off,
         .output = "ANTI-FENCE-JUMP CRITICAL: measures are OFF, expected ON\n", .status = 2},
        // Windows' commands take their words in any case; POSIX ones as they are.
        {.name = "CheckInCapitals", .arguments = {"--expect", "Off"}, .map = test::map_off,
         .output = test::on_windows ? "ANTI-FENCE-JUMP OK: measures are OFF, as expected\n"
                                    : "ANTI-FENCE-JUMP UNKNOWN: --expect takes one value, on or off\n",
         .status = test::on_windows ? 0 : 3},
        {.name = "CheckWithoutAMap", .arguments = {"--expect", "on"},
         .output = "ANTI-FENCE-JUMP UNKNOWN: Error: Could not open file. quillmarsh_r.bsp: " +
                   test::system_says(test::no_such_file) + "\n",
         .status = 3},
        {.name = "CheckOfADamagedMap", .arguments = {"--expect", "off"}, .map = test::flag_two,
         .output = "ANTI-FENCE-JUMP UNKNOWN: Error: Could not modify data. quillmarsh_r.bsp: the byte at offset "
                   "911358 is neither 0 nor 1\n",
         .status = 3},
        {.name = "CheckOfNeitherOnNorOff", .arguments = {"--expect", "yes"}, .map = map_on,
         .output = "ANTI-FENCE-JUMP UNKNOWN: --expect takes one value, on or off\n", .status = 3},
        {.name = "CheckWithoutAValue", .arguments = {"--expect"}, .map = map_on,
         .output = "ANTI-FENCE-JUMP UNKNOWN: --expect takes one value, on or off\n", .status = 3},
        {.name = "CheckWithMoreWords", .arguments = {"--expect", "on", "off"}, .map = map_on,
         .output = "ANTI-FENCE-JUMP UNKNOWN: --expect takes one value, on or off\n", .status = 3},
        // A command line that holds --expect anywhere is a check, and a monitor reads
        // any fault in it as UNKNOWN.
        {.name = "CheckAfterAnotherWord", .arguments = {"extra", "--expect", "on"}, .map = map_on,
         .output = "ANTI-FENCE-JUMP UNKNOWN: quillmarsh-status: unknown argument: extra\n", .status = 3},
        {.name = "CheckInOneWordThenAnother", .arguments = {"--expect=off", "extra"}, .map = test::map_off,
         .output = "ANTI-FENCE-JUMP UNKNOWN: --expect takes one value, on or off\n", .status = 3},
        {.name = "HelpIntoAFullDisk", .arguments = {"--help"}, .map = map_on, .output_to = {via::refused},
         .status = cannot_tell, .not_on_windows = test::no_refusing_device},
        {.name = "VersionIntoAFullDisk", .arguments = {"--version"}, .map = map_on, .output_to = {via::refused},
         .status = cannot_tell, .not_on_windows = test::no_refusing_device},
        {.name = "HelpIntoAFileWhileTheMapIsUndescribed", .arguments = {"--help"}, .map = map_on,
         .in_place = stand_in::behind_locked_folder, .output_to = help_file, .status = cannot_tell},
        // Only the first 100 bytes get out: a usage cut short is no answer.
        {.name = "HelpIntoAFileTooSmallForIt", .arguments = {"--help"}, .map = map_on, .output_to = help_file,
         .file_size_limit = 100, .output = usage.substr(0, 100), .status = cannot_tell,
         .not_on_windows = test::no_file_size_limit},
    };
}  // NOLINT(clang-analyzer-cplusplus.NewDeleteLeaks): the rows' std::function, which it loses track of

INSTANTIATE_TEST_SUITE_P(Status, StatusAnswer, testing::ValuesIn(answer_cases()), test::row_name);

// A log on another file system than the map's, where it has the map's number on its
// own, is no map: the answer goes into it. Two small file systems of a mount
// namespace of the run's own give their first files the same number.
TEST_F(Status, AnswersIntoALogWithTheMapsNumberOnAnotherFileSystem)
{
    if (test::on_windows)
        GTEST_SKIP() << "Windows tells files apart by their volumes' serials, which Wine cannot make collide here";
    if (!test::running_as_root())
        GTEST_SKIP() << "only root may mount the two file systems";
    if (std::system("exec >/dev/null 2>&1; /usr/bin/unshare --mount true") != 0)
        GTEST_SKIP() << "no mount namespace can be made here, as in some chroots";
    place_map(map_on);
    const fs::path first = folder_.path() / "a";
    const fs::path second = folder_.path() / "b";
    fs::create_directory(first);
    fs::create_directory(second);
    // 77: the file systems could not be made here, or did not give the two files the
    // same number, which the case needs.
    const std::string script =
        "mount -t tmpfs tmpfs \"$1\" && mount -t tmpfs tmpfs \"$2\" || exit 77; set -e; cp quillmarsh_r.bsp \"$1\"/; "
        ": >\"$2\"/status.log; [ \"$(stat -c %i \"$1\"/quillmarsh_r.bsp)\" = \"$(stat -c %i \"$2\"/status.log)\" ] || "
        "exit 77; cd \"$1\"; set +e; \"$3\" >\"$2\"/status.log; status=$?; cat \"$2\"/status.log; exit $status";
    launch how = in_folder();
    how.wrapper = {"/usr/bin/unshare", "--mount", "--propagation", "private", "/bin/sh", "-c", script, "sh",
                   first.string(), second.string()};
    const test::outcome done = answer(how);
    if (done.status == 77)
        GTEST_SKIP() << "two file systems that give the map and the log the same number cannot be made here";
    expect_run(done, test::measures_on, on);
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

// A run at a terminal or beside one: the answer comes at once, as from any
// command-line tool, and nothing of the input is read, so that a script fed to a
// shell through a pipe keeps every byte, and a line typed at the terminal is left
// for the shell. A map that cannot be described is no file that a terminal could be,
// so the reason is shown there. The map has the measures off, and is left exactly as
// it was.
class StatusSession : public test::WholeRun {};

TEST_P(StatusSession, NeverWaits) { run_the_row(QUILLMARSH_STATUS, test::input_after_start::left_open); }

std::vector<test::run_row> session_cases()
{
    using test::alone;
    using test::no_terminals;
    using test::stand_in;
    const std::string typed = "quillmarsh_state=$?\necho \"$quillmarsh_state\"\n";
    const std::string off_shown = alone(test::measures_off);
    return {
        {.name = "InputAtATerminalOutputIntoAPipe", .map = test::map_off, .input_from = at_terminal, .input = typed,
         .output = off_shown, .status = off, .unread = typed, .not_on_windows = no_terminals},
        {.name = "InputAtATerminalOutputIntoAFile", .map = test::map_off, .input_from = at_terminal, .input = typed,
         .output_to = test::log, .output = off_shown, .status = off, .unread = typed, .not_on_windows = no_terminals},
        {.name = "OutputAtATerminalInputEnded", .map = test::map_off, .input_ended = true, .output_to = at_terminal,
         .output = off_shown, .status = off, .not_on_windows = no_terminals},
        {.name = "OutputAtATerminalInputAScript", .map = test::map_off, .input = typed, .output_to = at_terminal,
         .output = off_shown, .status = off, .unread = typed, .not_on_windows = no_terminals},
        {.name = "AtATerminal", .map = test::map_off, .input_from = at_terminal, .input = typed,
         .output_to = at_terminal, .output = off_shown, .status = off, .unread = typed,
         .not_on_windows = no_terminals},
        {.name = "AtATerminalWithTheMapUndescribed", .map = test::map_off, .in_place = stand_in::behind_locked_folder,
         .input_from = at_terminal, .input = typed, .output_to = at_terminal,
         .errors = test::trouble(test::cannot_open, test::permission_denied), .status = cannot_tell, .unread = typed,
         .not_on_windows = no_terminals},
    };
}  // NOLINT(clang-analyzer-cplusplus.NewDeleteLeaks): the rows' std::function, which it loses track of

INSTANTIATE_TEST_SUITE_P(Status, StatusSession, testing::ValuesIn(session_cases()), test::row_name);

}  // namespace
}  // namespace quillmarsh
