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

// One run into a pipe, as from a script: the one message, its exit status, and the
// map changed only where it stood the other way. Every refusal writes nothing and
// answers 2.
struct run_case {
    std::string name;
    std::string asked;
    map_maker map;  // none for no map at all
    std::string_view message;
    int status;
    std::optional<char> written = {};
    test::stand_in in_place = test::stand_in::none;  // what stands under the map's name instead
    std::string injection = {};  // a fault strace injects into the calls on the map
    std::optional<std::uint64_t> file_size_limit = {};
    bool read_only = false;  // the map may only be read, and the program runs as an ordinary user
    test::stream output = {};
    // A sync or a close that fails comes after the write: the new flag byte, this
    // one, may be in the map all the same, though it was never reported as done.
    std::optional<char> may_have_landed = {};
};

class SetRun : public Set, public testing::WithParamInterface<run_case> {};

TEST_P(SetRun, LeavesTheMapAsAskedOrSaysWhyNot)
{
    const run_case& c = GetParam();
    if (c.file_size_limit && test::on_windows)
        GTEST_SKIP() << test::no_file_size_limit;
    if (c.read_only && test::under_wine())
        GTEST_SKIP() << "Wine keeps the read-only attribute as Unix permissions, which root ignores";
    if (!c.injection.empty())
        QUILLMARSH_NEED_STRACE();
    const std::string map = c.map ? place_dated_map(c.map()) : std::string();
    test::map_stand_in in_place(c.in_place, map_path());
    QUILLMARSH_NEED_STAND_IN(in_place);
    launch how = in_folder({c.asked});
    how.file_size_limit = c.file_size_limit;
    how.output = c.output;
    if (c.read_only) {
        fs::permissions(map_path(), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
        as_ordinary_user(how);
    }
    if (!c.injection.empty())
        how.wrapper = test::under_strace({"-o", "/dev/null", "-P", map_path().string(), "-e", c.injection});

    test::program_run run(how);
    const test::outcome ran = run.finish(false);
    if (c.output.is == via::file) {
        EXPECT_EQ(ran.status, c.status);
        EXPECT_EQ(ran.errors, "");
        EXPECT_FALSE(ran.waited_for_input) << "nobody saw an answer, yet the program waits for Enter";
    } else {
        test::expect_ended(ran, test::on_console(test::alone(c.message)), c.status);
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
    using test::stand_in;
    const map_maker& on = test::map_on;
    const map_maker& off = test::map_off;
    std::vector<run_case> cases = {
        {"OffAskedOfOn", "off", on, test::disabled, done, '0'},
        {"OnAskedOfOff", "on", off, test::enabled, done, '1'},
        {"OnAskedOfOn", "on", on, test::already_on, done},
        {"OffAskedOfOff", "off", off, test::already_off, done},
        {"OffAskedOfALongerValue", "off", sample_of("10"), test::disabled, done, '0'},
        {"NoMap", "off", nullptr, test::cannot_open, not_done},
        {"FolderInPlaceOfTheMap", "off", nullptr, test::cannot_open, not_done, {}, stand_in::folder},
        // The program writing into the FIFO stays blocked, and keeps its data.
        {"FifoWithAWriterInPlaceOfTheMap", "on", nullptr, test::cannot_read, not_done, {},
         stand_in::fifo_with_writer},
        {"SignatureInLowerCase", "off", test::lower_case_signature(), test::signature_mismatch, not_done},
        {"UnknownFlag", "on", test::flag_two, test::cannot_modify, not_done},
        {"MapShorterThanTheOffset", "off", test::short_map, test::signature_mismatch, not_done},
        {"MapEndsRightAfterTheSignature", "off", test::ends_after_signature, test::cannot_modify, not_done},
        {"ReadFails", "off", on, test::cannot_read, not_done, {}, stand_in::none, "inject=read:error=EIO"},
        {"DiskFull", "off", on, test::cannot_write, not_done, {}, stand_in::none, "inject=write:error=ENOSPC"},
        {"SyncFails", "on", off, test::cannot_write, not_done, {}, stand_in::none, "inject=fdatasync:error=EIO", {},
         false, {}, '1'},
        // Every close of the map fails; only the one after the write can undo a change.
        {"CloseFails", "off", on, test::cannot_write, not_done, {}, stand_in::none, "inject=close:error=EIO", {},
         false, {}, '0'},
        // 100 KiB, far short of the flag byte at 911358.
        {"FileSizeLimitBelowTheFlag", "off", on, test::cannot_write, not_done, {}, stand_in::none, "", 100 * 1024},
        // A map that may only be read is enough where nothing needs to change.
        {"ReadOnlyMapAlreadyAsAsked", "off", off, test::already_off, done, {}, stand_in::none, "", {}, true},
        {"ReadOnlyMapToBeChanged", "off", on, test::cannot_open, not_done, {}, stand_in::none, "", {}, true},
        // Output aimed at the map is kept out of it: the switch alone changes.
        {"OutputAppendedToTheMap", "off", on, {}, done, '0', stand_in::none, "", {}, false, test::appended_to_map},
        {"OutputOverTheStartOfTheMap", "on", off, {}, done, '1', stand_in::none, "", {}, false, test::over_the_map},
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
        argument_case{"Help", {"--help"}, usage, "", done},
        argument_case{"Version", {"--version"}, std::string("quillmarsh-set ") + QUILLMARSH_VERSION_SETTING + "\n",
                      "", done},
        test::on_windows ? argument_case{"WindowsHelpMark", {"/?"}, usage, "", done}
                         : argument_case{"WindowsHelpMark", {"/?"}, "",
                                         "quillmarsh-set: unknown argument: /?\n" + usage, not_done}),
    test::row_name);

// A person at a terminal reads the answer, then the prompt, and the run waits for
// Enter, dropping what else was typed; anywhere else the answer comes at once, and
// nothing of the input is read; in the background of the terminal, the run never
// waits and is not stopped.
struct at_terminal_case {
    std::string name;
    test::stream input;
    test::stream output;
    bool background = false;
    bool waits = false;
};

class SetAtATerminal : public Set, public testing::WithParamInterface<at_terminal_case> {};

TEST_P(SetAtATerminal, WaitsOnlyForAPersonInTheForeground)
{
    const at_terminal_case& c = GetParam();
    if (test::on_windows)
        GTEST_SKIP() << "the harness gives Windows programs no console";
    const std::string map = place_dated_map(sample::map_bytes("1"));
    launch how = in_folder({"off"});
    how.input = c.input;
    how.output = c.output;
    how.background_job = c.background;
    test::program_run run(how);
    const std::string sent = "quillmarsh_state=$?\n";
    if (c.waits) {
        EXPECT_EQ(run.output_until(test::prompt), std::string(test::disabled) + std::string(test::prompt));
        test::expect_idle_wait(run);
        run.send("ytouch INJECTED\n");
    } else if (c.input.is == via::pipe) {
        run.send(sent);
    }

    const test::outcome ended = run.finish(false);
    EXPECT_NE(ended.status, test::background_job_stopped) << "the program was stopped by its terminal";
    EXPECT_EQ(ended.status, done);
    EXPECT_FALSE(ended.waited_for_input) << "the program waits for Enter, where nobody is asked to press it";
    const std::string message = c.waits ? std::string(test::disabled) + std::string(test::prompt)
                                        : test::alone(test::disabled);
    EXPECT_EQ(ended.output, message);
    EXPECT_EQ(ended.unread_input, c.waits || c.input.is != via::pipe ? "" : sent);
    expect_map_after(map, '0');
}

INSTANTIATE_TEST_SUITE_P(
    Set, SetAtATerminal,
    testing::Values(at_terminal_case{"PersonAtATerminal", {via::terminal}, {via::terminal}, false, true},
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
