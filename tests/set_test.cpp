// Runs the real set program in a scratch folder: what it prints, its exit status, and
// the map afterwards, to the byte and to its time of change, which only a change may
// move.

#include "program_test.hpp"
#include "stand_in.hpp"
#include "whole_run.hpp"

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
using test::PrintTo;  // found by GoogleTest for the rows below

constexpr int done = 0;
constexpr int not_done = 2;

class Set : public test::ProgramTest {
protected:
    launch in_folder(std::vector<std::string> arguments) const
    {
        return ProgramTest::in_folder(QUILLMARSH_SET, std::move(arguments));
    }
};

// One run into a pipe, as from a script: the answer alone on standard output, or the
// trouble alone on standard error, its exit status, and the map changed only where it
// stood the other way. Every refusal writes nothing and answers 2.
class SetRun : public test::WholeRun {};

TEST_P(SetRun, LeavesTheMapAsAskedOrSaysWhyNot) { run_the_row(QUILLMARSH_SET, test::input_after_start::left_open); }

std::vector<test::run_row> run_cases()
{
    using test::alone;
    using test::stand_in;
    using test::trouble;
    const map_maker& on = test::map_on;
    const map_maker& off = test::map_off;
    const test::stream output_log = test::into("run.log", file_mode::fresh);
    const test::stream errors_log = test::into("errors.log", file_mode::fresh);
    const std::string_view no_strace_on_windows = "strace cannot hold or fail the calls of a Windows program";
    const std::string_view no_root = "Windows has no root, whose file an ordinary user may read but not write";
    const std::string_view no_mounts = "the Windows build's tests mount nothing";
    std::vector<test::run_row> cases = {
        {.name = "OffAskedOfOn", .arguments = {"off"}, .map = on, .output = alone(test::disabled), .written = '0'},
        {.name = "OnAskedOfOff", .arguments = {"on"}, .map = off, .output = alone(test::enabled), .written = '1'},
        {.name = "OnAskedOfOn", .arguments = {"on"}, .map = on, .output = alone(test::already_on)},
        {.name = "OffAskedOfOff", .arguments = {"off"}, .map = off, .output = alone(test::already_off)},
        {.name = "OffAskedOfALongerValue", .arguments = {"off"}, .map = sample_of("10"),
         .output = alone(test::disabled), .written = '0'},
        {.name = "NoMap", .arguments = {"off"}, .errors = trouble(test::cannot_open, test::no_such_file),
         .status = not_done},
        {.name = "FolderInPlaceOfTheMap", .arguments = {"off"}, .in_place = stand_in::folder,
         .errors = trouble(test::cannot_open, test::folder_in_place), .status = not_done},
        // The program writing into the FIFO stays blocked, and keeps its data.
        {.name = "FifoWithAWriterInPlaceOfTheMap", .arguments = {"on"}, .in_place = stand_in::fifo_with_writer,
         .errors = trouble(test::cannot_read, test::not_a_plain_file), .status = not_done},
        {.name = "SignatureInLowerCase", .arguments = {"off"}, .map = test::lower_case_signature(),
         .errors = trouble(test::signature_mismatch, test::signature_differs), .status = not_done},
        {.name = "UnknownFlag", .arguments = {"on"}, .map = test::flag_two,
         .errors = trouble(test::cannot_modify, test::flag_neither), .status = not_done},
        {.name = "MapShorterThanTheOffset", .arguments = {"off"}, .map = test::short_map,
         .errors = trouble(test::signature_mismatch, test::signature_differs), .status = not_done},
        {.name = "MapEndsRightAfterTheSignature", .arguments = {"off"}, .map = test::ends_after_signature,
         .errors = trouble(test::cannot_modify, test::flag_neither), .status = not_done},
        {.name = "ReadFails", .arguments = {"off"}, .map = on, .injection = "inject=read:error=EIO",
         .errors = trouble(test::cannot_read, test::input_output), .status = not_done},
        {.name = "DiskFull", .arguments = {"off"}, .map = on, .injection = "inject=write:error=ENOSPC",
         .errors = trouble(test::cannot_write, test::disk_full), .status = not_done},
        {.name = "SyncFails", .arguments = {"on"}, .map = off, .injection = "inject=fdatasync:error=EIO",
         .errors = trouble(test::cannot_write, test::input_output), .status = not_done, .may_have_landed = '1'},
        // Every close of the map fails; only the one after the write can undo a change.
        {.name = "CloseFails", .arguments = {"off"}, .map = on, .injection = "inject=close:error=EIO",
         .errors = trouble(test::cannot_write, test::input_output), .status = not_done, .may_have_landed = '0'},
        // 100 KiB, far short of the flag byte at 911358.
        {.name = "FileSizeLimitBelowTheFlag", .arguments = {"off"}, .map = on, .file_size_limit = 100 * 1024,
         .errors = trouble(test::cannot_write, test::file_too_large), .status = not_done,
         .not_on_windows = test::no_file_size_limit},
        // A map that may only be read is enough where nothing needs to change.
        {.name = "ReadOnlyMapAlreadyAsAsked", .arguments = {"off"}, .map = off, .read_only = true,
         .output = alone(test::already_off)},
        {.name = "ReadOnlyMapToBeChanged", .arguments = {"off"}, .map = on, .read_only = true,
         .errors = trouble(test::cannot_open, test::permission_denied), .status = not_done,
         .not_under_wine = test::read_only_binds_not_root},
        // The map stays root's, or its folder is mounted read-only: the open for update
        // is refused, with the system's reason.
        {.name = "RootsMapToBeChanged", .arguments = {"off"}, .map = on, .roots_map = true,
         .errors = trouble(test::cannot_open, test::permission_denied), .status = not_done,
         .not_on_windows = no_root},
        {.name = "ReadOnlyMountToBeChanged", .arguments = {"off"}, .map = on, .read_only_mount = true,
         .errors = trouble(test::cannot_open, test::read_only_file_system), .status = not_done,
         .not_on_windows = no_mounts},
        // A dry run reads and looks as a run does, and writes nothing: it says what the
        // run would say, or the refusal that its open for update would meet, and ends
        // as the run would.
        {.name = "DryRunOffAskedOfOn", .arguments = {"--dry-run", "off"}, .map = on,
         .output = std::string(test::would_disable)},
        {.name = "DryRunOnAskedOfOff", .arguments = {"on", "-n"}, .map = off, .output = std::string(test::would_enable)},
        {.name = "DryRunOffAskedOfOff", .arguments = {"-n", "off"}, .map = off, .output = alone(test::already_off)},
        {.name = "DryRunNoMap", .arguments = {"-n", "off"}, .errors = trouble(test::cannot_open, test::no_such_file),
         .status = not_done},
        {.name = "DryRunOfADamagedMap", .arguments = {"-n", "on"}, .map = test::flag_two,
         .errors = trouble(test::cannot_modify, test::flag_neither), .status = not_done},
        {.name = "DryRunReadOnlyMap", .arguments = {"-n", "off"}, .map = on, .read_only = true,
         .errors = trouble(test::cannot_open, test::permission_denied), .status = not_done,
         .not_under_wine = test::read_only_binds_not_root},
        {.name = "DryRunReadOnlyMapAlreadyAsAsked", .arguments = {"-n", "off"}, .map = off, .read_only = true,
         .output = alone(test::already_off)},
        {.name = "DryRunRootsMap", .arguments = {"-n", "off"}, .map = on, .roots_map = true,
         .errors = trouble(test::cannot_open, test::permission_denied), .status = not_done,
         .not_on_windows = no_root},
        {.name = "DryRunOnAReadOnlyMount", .arguments = {"-n", "off"}, .map = on, .read_only_mount = true,
         .errors = trouble(test::cannot_open, test::read_only_file_system), .status = not_done,
         .not_on_windows = no_mounts},
        // Output aimed at the map is kept out of it: the switch alone changes.
        {.name = "OutputAppendedToTheMap", .arguments = {"off"}, .map = on, .output_to = test::appended_to_map,
         .output_lost = true, .written = '0'},
        {.name = "OutputOverTheStartOfTheMap", .arguments = {"on"}, .map = off, .output_to = test::over_the_map,
         .output_lost = true, .written = '1'},
        // No descriptor is left for the look at the map: the map is then known by its
        // name alone, so logs of the output and the errors are told apart from it, and
        // the reason lands in the log of errors.
        {.name = "NoDescriptorLeftIntoLogs", .arguments = {"off"}, .map = on, .output_to = output_log,
         .errors_to = errors_log, .injection = "inject=open,openat:error=EMFILE", .traced = "quillmarsh_r.bsp",
         .errors = trouble(test::cannot_open, test::too_many_open), .status = not_done},
        // The map's name renamed over, or the map moved away, once the run has written
        // it: the switch under the name was not set, and the run never says it was.
        {.name = "MapReplacedDuringTheRun", .arguments = {"off"}, .map = on,
         .injection = "inject=fdatasync:signal=SIGSTOP", .during = test::midway::replaced,
         .errors = trouble(test::replaced_during_run, test::another_file_now), .status = not_done, .written = '0',
         .not_on_windows = no_strace_on_windows},
        {.name = "MapRemovedDuringTheRun", .arguments = {"on"}, .map = off,
         .injection = "inject=fdatasync:signal=SIGSTOP", .during = test::midway::removed,
         .errors = trouble(test::replaced_during_run, test::no_such_file), .status = not_done, .written = '1',
         .not_on_windows = no_strace_on_windows},
        // The map removed once the written file is closed, and a new one made under
        // its name, which may be given the removed one's number: the file written is
        // still held, so its number is its own until the last look, and the new map is
        // never taken for it.
        {.name = "NewMapMadeAfterTheWrittenOneClosed", .arguments = {"off"}, .map = on,
         .injection = "inject=close:signal=SIGSTOP", .during = test::midway::recreated,
         .held_once_past = "fdatasync(", .errors = trouble(test::replaced_during_run, test::another_file_now),
         .status = not_done, .written = '0', .not_on_windows = no_strace_on_windows},
        // Nothing to write, and the name renamed over after the read: the switch that
        // was found is in a file that the name no longer leads to.
        {.name = "MapReplacedAfterItWasRead", .arguments = {"off"}, .map = off,
         .injection = "inject=close:signal=SIGSTOP", .during = test::midway::replaced,
         .errors = trouble(test::replaced_during_run, test::another_file_now), .status = not_done,
         .not_on_windows = no_strace_on_windows},
        // The last look at the name fails, though nothing was renamed, as its folder
        // was shut once the written file was closed: which file the name leads to is
        // not known.
        {.name = "LastLookFails", .arguments = {"off"}, .map = on, .injection = "inject=close:signal=SIGSTOP",
         .during = test::midway::folder_shut, .held_once_past = "fdatasync(",
         .errors = trouble(test::not_looked_at_again, test::permission_denied), .status = not_done,
         .written = '0', .not_on_windows = no_strace_on_windows},
        // Output aimed at the map, and no null device to put in its place: the map is
        // then not opened at all, and the errors say why.
        {.name = "NoNullDeviceForOutputAimedAtTheMap", .arguments = {"off"}, .map = on,
         .output_to = test::appended_to_map, .injection = "inject=open,openat:error=EMFILE", .traced = "/dev/null",
         .output_lost = true, .errors = trouble(test::cannot_open, test::no_safe_output(test::too_many_open)),
         .status = not_done, .not_on_windows = no_strace_on_windows},
        // No descriptor left for the look, and the errors appended to the map: the map
        // is still known by its number, so they are kept out of it.
        {.name = "NoDescriptorLeftWithErrorsAppendedToTheMap", .arguments = {"off"}, .map = on,
         .errors_to = test::appended_to_map, .injection = "inject=open,openat:error=EMFILE",
         .traced = "quillmarsh_r.bsp", .status = not_done},
    };
    return cases;
}  // NOLINT(clang-analyzer-cplusplus.NewDeleteLeaks): the rows' std::function, which it loses track of

INSTANTIATE_TEST_SUITE_P(Set, SetRun, testing::ValuesIn(run_cases()), test::row_name);

// Help and the version at once, anything else refused with the usage on standard
// error, and none of it a look at the map or a wait, even at a terminal.
class SetArguments : public test::WholeRun {};

TEST_P(SetArguments, AreAnsweredAtOnceAndTheMapLeftAlone)
{
    run_the_row(QUILLMARSH_SET, test::input_after_start::left_open);
}

const std::string usage(test::set_usage);
const std::string wrong_count = "quillmarsh-set: takes one argument, on or off\n";

std::vector<test::run_row> argument_cases()
{
    using test::at_terminal;
    const std::string_view arguments_in_a_code_page = "Windows hands a program its arguments in its code page";
    return {
        {.name = "None", .arguments = {}, .map = test::map_on, .input_from = at_terminal, .output_to = at_terminal,
         .errors = wrong_count + usage, .status = not_done},
        {.name = "OnAndOff", .arguments = {"on", "off"}, .map = test::map_on, .input_from = at_terminal,
         .output_to = at_terminal, .errors = wrong_count + usage, .status = not_done},
        {.name = "OffTwice", .arguments = {"off", "off"}, .map = test::map_on, .input_from = at_terminal,
         .output_to = at_terminal, .errors = wrong_count + usage, .status = not_done},
        // Windows' commands take their words in any case; POSIX ones as they are.
        test::on_windows
            ? test::run_row{.name = "InCapitals", .arguments = {"OFF"}, .map = test::map_on, .input_from = at_terminal,
                            .output_to = at_terminal, .output = test::alone(test::disabled), .written = '0'}
            : test::run_row{.name = "InCapitals", .arguments = {"OFF"}, .map = test::map_on, .input_from = at_terminal,
                            .output_to = at_terminal, .errors = "quillmarsh-set: unknown argument: OFF\n" + usage,
                            .status = not_done},
        {.name = "Empty", .arguments = {""}, .map = test::map_on, .input_from = at_terminal, .output_to = at_terminal,
         .errors = "quillmarsh-set: unknown argument: ''\n" + usage, .status = not_done},
        // An escape that would retitle the terminal, shown as the shell quotes it.
        {.name = "ControlCharacters", .arguments = {"\x1b]0;x\a"}, .map = test::map_on, .input_from = at_terminal,
         .output_to = at_terminal, .errors = "quillmarsh-set: unknown argument: $'\\E]0;x\\a'\n" + usage,
         .status = not_done},
        {.name = "TabAndQuote", .arguments = {"o'f\tf"}, .map = test::map_on, .input_from = at_terminal,
         .output_to = at_terminal, .errors = "quillmarsh-set: unknown argument: $'o\\'f\\tf'\n" + usage,
         .status = not_done},
        // Every byte that is not printable UTF-8 is quoted, so that none reaches the
        // terminal raw; printable UTF-8 is shown as it is. Windows hands a program its
        // arguments in its code page, so only ASCII arrives there as it was given.
        {.name = "Delete", .arguments = {"o\x7f"}, .map = test::map_on, .input_from = at_terminal,
         .output_to = at_terminal, .errors = "quillmarsh-set: unknown argument: $'o\\177'\n" + usage,
         .status = not_done},
        {.name = "ControlSequenceIntroducer", .arguments = {"\x9b" "31m"}, .map = test::map_on,
         .input_from = at_terminal, .output_to = at_terminal,
         .errors = "quillmarsh-set: unknown argument: $'\\23331m'\n" + usage, .status = not_done,
         .not_on_windows = arguments_in_a_code_page},
        {.name = "ControlInUtf8", .arguments = {"\xc2\x9b"}, .map = test::map_on, .input_from = at_terminal,
         .output_to = at_terminal, .errors = "quillmarsh-set: unknown argument: $'\\302\\233'\n" + usage,
         .status = not_done, .not_on_windows = arguments_in_a_code_page},
        {.name = "InvalidUtf8", .arguments = {"\xff\xfe"}, .map = test::map_on, .input_from = at_terminal,
         .output_to = at_terminal, .errors = "quillmarsh-set: unknown argument: $'\\377\\376'\n" + usage,
         .status = not_done, .not_on_windows = arguments_in_a_code_page},
        {.name = "LoneLeadByte", .arguments = {"of\xc3"}, .map = test::map_on, .input_from = at_terminal,
         .output_to = at_terminal, .errors = "quillmarsh-set: unknown argument: $'of\\303'\n" + usage,
         .status = not_done, .not_on_windows = arguments_in_a_code_page},
        {.name = "Overlong", .arguments = {"\xc0\xaf"}, .map = test::map_on, .input_from = at_terminal,
         .output_to = at_terminal, .errors = "quillmarsh-set: unknown argument: $'\\300\\257'\n" + usage,
         .status = not_done, .not_on_windows = arguments_in_a_code_page},
        {.name = "Surrogate", .arguments = {"\xed\xa0\x80"}, .map = test::map_on, .input_from = at_terminal,
         .output_to = at_terminal, .errors = "quillmarsh-set: unknown argument: $'\\355\\240\\200'\n" + usage,
         .status = not_done, .not_on_windows = arguments_in_a_code_page},
        {.name = "PastTheLastCharacter", .arguments = {"\xf4\x90\x80\x80"}, .map = test::map_on,
         .input_from = at_terminal, .output_to = at_terminal,
         .errors = "quillmarsh-set: unknown argument: $'\\364\\220\\200\\200'\n" + usage, .status = not_done,
         .not_on_windows = arguments_in_a_code_page},
        {.name = "PrintableUtf8", .arguments = {"\xc3\xb6n"}, .map = test::map_on, .input_from = at_terminal,
         .output_to = at_terminal, .errors = "quillmarsh-set: unknown argument: \xc3\xb6n\n" + usage,
         .status = not_done, .not_on_windows = arguments_in_a_code_page},
        // Near misses of the options are no options.
        {.name = "NearMissOfVersion", .arguments = {"--verbose"}, .map = test::map_on, .input_from = at_terminal,
         .output_to = at_terminal, .errors = "quillmarsh-set: unknown argument: --verbose\n" + usage,
         .status = not_done},
        {.name = "NearMissOfHelp", .arguments = {"--helpme"}, .map = test::map_on, .input_from = at_terminal,
         .output_to = at_terminal, .errors = "quillmarsh-set: unknown argument: --helpme\n" + usage,
         .status = not_done},
        {.name = "DoubleDash", .arguments = {"--"}, .map = test::map_on, .input_from = at_terminal,
         .output_to = at_terminal, .errors = "quillmarsh-set: unknown argument: --\n" + usage, .status = not_done},
        {.name = "Dash", .arguments = {"-"}, .map = test::map_on, .input_from = at_terminal, .output_to = at_terminal,
         .errors = "quillmarsh-set: unknown argument: -\n" + usage, .status = not_done},
        {.name = "Help", .arguments = {"--help"}, .map = test::map_on, .input_from = at_terminal,
         .output_to = at_terminal, .output = usage},
        {.name = "ShortHelp", .arguments = {"-h"}, .map = test::map_on, .input_from = at_terminal,
         .output_to = at_terminal, .output = usage},
        {.name = "Version", .arguments = {"--version"}, .map = test::map_on, .input_from = at_terminal,
         .output_to = at_terminal, .output = std::string("quillmarsh-set ") + QUILLMARSH_VERSION_SETTING + "\n"},
        // "/?" is how a Windows user asks a console program for help; elsewhere it is
        // only an argument.
        test::on_windows
            ? test::run_row{.name = "WindowsHelpMark", .arguments = {"/?"}, .map = test::map_on,
                            .input_from = at_terminal, .output_to = at_terminal, .output = usage}
            : test::run_row{.name = "WindowsHelpMark", .arguments = {"/?"}, .map = test::map_on,
                            .input_from = at_terminal, .output_to = at_terminal,
                            .errors = "quillmarsh-set: unknown argument: /?\n" + usage, .status = not_done},
    };
}  // NOLINT(clang-analyzer-cplusplus.NewDeleteLeaks): the rows' std::function, which it loses track of

INSTANTIATE_TEST_SUITE_P(Set, SetArguments, testing::ValuesIn(argument_cases()), test::row_name);

// At a terminal or beside one, in the foreground or the background, the answer comes
// at once, as from any command-line tool: nothing is asked, nothing of the input is
// read, and the run is never stopped by its terminal.
class SetAtATerminal : public test::WholeRun {};

TEST_P(SetAtATerminal, NeverWaits) { run_the_row(QUILLMARSH_SET, test::input_after_start::left_open); }

std::vector<test::run_row> at_terminal_cases()
{
    using test::at_terminal;
    using test::no_terminals;
    const std::string typed = "quillmarsh_state=$?\n";
    const std::string disabled = test::alone(test::disabled);
    return {
        {.name = "PersonAtATerminal", .arguments = {"off"}, .map = test::map_on, .input_from = at_terminal,
         .input = typed, .output_to = at_terminal, .output = disabled, .unread = typed, .written = '0',
         .not_on_windows = no_terminals},
        {.name = "InputAScriptOutputAtATerminal", .arguments = {"off"}, .map = test::map_on, .input = typed,
         .output_to = at_terminal, .output = disabled, .unread = typed, .written = '0', .not_on_windows = no_terminals},
        {.name = "InputAtATerminalOutputIntoAPipe", .arguments = {"off"}, .map = test::map_on,
         .input_from = at_terminal, .input = typed, .output = disabled, .unread = typed, .written = '0',
         .not_on_windows = no_terminals},
        {.name = "InTheBackground", .arguments = {"off"}, .map = test::map_on, .input_from = at_terminal,
         .input = typed, .output_to = at_terminal, .background = true, .output = disabled, .unread = typed,
         .written = '0', .not_on_windows = no_terminals},
    };
}  // NOLINT(clang-analyzer-cplusplus.NewDeleteLeaks): the rows' std::function, which it loses track of

INSTANTIATE_TEST_SUITE_P(Set, SetAtATerminal, testing::ValuesIn(at_terminal_cases()), test::row_name);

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
