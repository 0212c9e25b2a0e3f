// Runs the real status program in a scratch folder: what it prints, its exit status,
// and a map that it leaves exactly as it was, to the byte and to its time of change.

#include "program_test.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace quillmarsh {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::launch;
using test::output_to;
using test::PrintTo;  // found by GoogleTest for the rows below

// The exit statuses, as grep answers: yes, no, trouble.
constexpr int on = 0;
constexpr int off = 1;
constexpr int cannot_tell = 2;

// What a run shows at a terminal: its one message, with no banner, then the prompt.
// Anywhere else it prints its message alone, and ends at once.
std::string at_terminal(std::string_view message) { return std::string(message) + std::string(test::prompt); }

class Status : public test::ProgramTest {
protected:
    launch in_folder() const { return ProgramTest::in_folder(QUILLMARSH_STATUS); }

    // Writes the map and dates it well in the past, so that any write would show.
    std::string place_dated_map(const std::string& bytes)
    {
        test::write_file(map_path(), bytes);
        fs::last_write_time(map_path(), fs::last_write_time(map_path()) - 24h);
        dated_ = fs::last_write_time(map_path());
        return bytes;
    }

    void expect_untouched(const std::string& bytes) const
    {
        expect_map(bytes);
        EXPECT_EQ(fs::last_write_time(map_path()), dated_);
    }

    // Runs the program as `how` says, with its input left open, as a script's may be:
    // an answer into a pipe or a file must come at once all the same.
    static test::outcome answer(const launch& how)
    {
        test::program_run run(how);
        return run.finish(false);
    }

    static void expect_run(const test::outcome& run, std::string_view message, int status)
    {
        EXPECT_EQ(run.output, test::on_console(message));
        EXPECT_EQ(run.errors, "");
        EXPECT_EQ(run.status, status);
        EXPECT_FALSE(run.waited_for_input) << "the program waits for Enter, where no person is asked to press it";
    }

    fs::file_time_type dated_;
};

std::string lower_case_signature()
{
    std::string map = sample::map_bytes("1");
    map.replace(911330, 18, "fence jump attempt");
    return map;
}

struct status_case {
    std::string name;
    std::function<std::optional<std::string>()> map;  // nothing for no map at all
    std::string_view message;
    int status;
};

std::function<std::optional<std::string>()> sample_of(std::string_view value, std::size_t size = sample::map_size)
{
    return [=] { return sample::map_bytes(value, size); };
}

class StatusCase : public Status, public testing::WithParamInterface<status_case> {};

TEST_P(StatusCase, SaysWhichWayTheSwitchStandsAndChangesNothing)
{
    const status_case& c = GetParam();
    const std::optional<std::string> map = c.map();
    if (map)
        place_dated_map(*map);

    expect_run(answer(in_folder()), c.message, c.status);
    if (map)
        expect_untouched(*map);
    EXPECT_EQ(fs::exists(map_path()), map.has_value());
}

std::vector<status_case> status_cases()
{
    return {
        {"MeasuresOn", sample_of("1"), test::measures_on, on},
        {"MeasuresOff", sample_of("0"), test::measures_off, off},
        {"LongerValueStartingWithOne", sample_of("10"), test::measures_on, on},
        {"FlagTwo", sample_of("2"), test::cannot_modify, cannot_tell},
        {"SignatureInLowerCase", lower_case_signature, test::wrong_checksum, cannot_tell},
        {"MapShorterThanTheOffset", sample_of("1", 500'000), test::wrong_checksum, cannot_tell},
        {"MapEndsRightBeforeTheFlag", sample_of("1", 911358), test::cannot_modify, cannot_tell},
        {"NoMap", [] { return std::optional<std::string>(); }, test::cannot_open, cannot_tell},
    };
}

INSTANTIATE_TEST_SUITE_P(Status, StatusCase, testing::ValuesIn(status_cases()), test::row_name);

TEST_F(Status, DirectoryInPlaceOfTheMapCannotBeOpened)
{
    fs::create_directory(map_path());
    expect_run(answer(in_folder()), test::cannot_open, cannot_tell);
}

// A FIFO in the map's place is not waited on, as an open would wait for a program at
// its other end, and it is no map to read.
TEST_F(Status, FifoInPlaceOfTheMapIsNotRead)
{
#ifdef _WIN32
    GTEST_SKIP() << "Windows has no FIFO special files";
#else
    ASSERT_EQ(::mkfifo(map_path().c_str(), 0644), 0);
    expect_run(answer(in_folder()), test::cannot_read, cannot_tell);
#endif
}

// A name that cannot lead to a map, as a link to itself, is no map: the reason goes
// into the log like any other output.
TEST_F(Status, SaysWhyIntoALogWhenTheMapsNameLoops)
{
#ifdef _WIN32
    GTEST_SKIP() << "links need privileges on Windows";
#else
    fs::create_symlink("quillmarsh_r.bsp", map_path());
    launch how = in_folder();
    how.output = output_to::fresh_file;
    how.output_file = folder_.path() / "status.log";
    how.errors = output_to::appended;

    const test::outcome run = answer(how);
    EXPECT_EQ(run.status, cannot_tell);
    EXPECT_FALSE(run.waited_for_input);
    EXPECT_EQ(test::read_file(how.output_file), test::cannot_open);
#endif
}

// A map behind a folder that the user may not search cannot be told from any file,
// but a pipe is no file: the answer goes into it.
TEST_F(Status, SaysWhyIntoAPipeWhenTheMapCannotBeDescribed)
{
#ifdef _WIN32
    GTEST_SKIP() << "a folder that may not be searched is a POSIX notion";
#else
    const fs::path locked = folder_.path() / "locked";
    fs::create_directory(locked);
    test::write_file(locked / "quillmarsh_r.bsp", sample::map_bytes("1"));
    fs::create_symlink("locked/quillmarsh_r.bsp", map_path());
    fs::permissions(locked, fs::perms::none);
    launch how = in_folder();
    how.program = program_copy(QUILLMARSH_STATUS);
    how.unprivileged = ::geteuid() == 0;

    const test::outcome run = answer(how);
    fs::permissions(locked, fs::perms::owner_all);
    expect_run(run, test::cannot_open, cannot_tell);
#endif
}

// Its answer comes whole even when nobody reads it any more.
TEST_F(Status, AnswersWhenItsReaderHasGone)
{
    const std::string map = place_dated_map(sample::map_bytes("0"));
    launch how = in_folder();
    how.output = output_to::reader_gone;

    const test::outcome run = answer(how);
    EXPECT_EQ(run.status, off) << "the program did not exit by itself, or was killed";
    EXPECT_EQ(run.errors, "");
    EXPECT_FALSE(run.waited_for_input);
    expect_untouched(map);
}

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
    how.program = program_copy(QUILLMARSH_STATUS);
#ifndef _WIN32
    how.unprivileged = ::geteuid() == 0;
#endif

    expect_run(answer(how), test::measures_off, off);
    expect_untouched(map);
}

// Another program holds the map open, and may even write, delete or rename it: the
// status program shares the map in every way, so it can still look.
struct holder_case {
    std::string name;
    unsigned long access;  // what the holder may do with the map
};

class StatusHeldMap : public Status, public testing::WithParamInterface<holder_case> {};

TEST_P(StatusHeldMap, ReadsAMapThatAnotherProgramHoldsOpen)
{
#ifdef _WIN32
    const std::string map = place_dated_map(sample::map_bytes("1"));
    const HANDLE holder = CreateFileW(map_path().wstring().c_str(), GetParam().access,
                                      FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    const test::outcome run = answer(in_folder());
    CloseHandle(holder);
    expect_run(run, test::measures_on, on);
    expect_untouched(map);
#else
    GTEST_SKIP() << "only Windows lets a program that holds a file open keep others out of it";
#endif
}

#ifdef _WIN32
INSTANTIATE_TEST_SUITE_P(Status, StatusHeldMap,
                         testing::Values(holder_case{"ForReadingAndDeleting", GENERIC_READ | DELETE},
                                         holder_case{"ForWritingToo", GENERIC_READ | GENERIC_WRITE | DELETE}),
                         test::row_name);
#else
INSTANTIATE_TEST_SUITE_P(Status, StatusHeldMap, testing::Values(holder_case{"ForReadingAndDeleting", 0}),
                         test::row_name);
#endif

struct aimed_case {
    std::string name;
    output_to output;
};

class StatusOutputOnTheMap : public Status, public testing::WithParamInterface<aimed_case> {};

// Output aimed at the map is kept out of it: the map stays as it was, nobody saw the
// prompt, so the program does not wait, and the exit status still answers.
TEST_P(StatusOutputOnTheMap, LeavesTheMapAsItWas)
{
    const std::string map = place_dated_map(sample::map_bytes("1"));
    launch how = in_folder();
    how.output = GetParam().output;
    how.output_file = map_path();

    const test::outcome done = answer(how);
    EXPECT_FALSE(done.waited_for_input) << "nobody saw the prompt, yet the program waits for Enter";
    EXPECT_EQ(done.status, on);
    EXPECT_EQ(done.errors, "");
    expect_untouched(map);
}

INSTANTIATE_TEST_SUITE_P(Status, StatusOutputOnTheMap,
                         testing::Values(aimed_case{"Appended", output_to::appended},
                                         aimed_case{"OverTheStart", output_to::overwritten}),
                         test::row_name);

// Help and the version at once, and anything else refused, without a look at the map
// or a wait, even at a terminal with a map in place.
struct argument_case {
    std::string name;
    std::vector<std::string> arguments;
    std::string output;
    std::string errors;
    int status;
};

class StatusArguments : public Status, public testing::WithParamInterface<argument_case> {};

TEST_P(StatusArguments, AreAnsweredAtOnce)
{
    const argument_case& c = GetParam();
    const std::string map = place_dated_map(sample::map_bytes("1"));
    launch how = in_folder();
    how.arguments = c.arguments;
    if (!test::on_windows)
        how.console = test::terminal::plain;

    const test::outcome run = answer(how);
    EXPECT_EQ(run.output, test::on_console(c.output));
    EXPECT_EQ(run.errors, test::on_console(c.errors));
    EXPECT_EQ(run.status, c.status);
    EXPECT_FALSE(run.waited_for_input);
    expect_untouched(map);
}

const std::string usage = std::string(test::status_usage);

INSTANTIATE_TEST_SUITE_P(
    Status, StatusArguments,
    testing::Values(
        argument_case{"Help", {"--help"}, usage, "", on},
        argument_case{"Version", {"--version"}, "quillmarsh-status 1.00\n", "", on},
        argument_case{"ShortOption", {"-h"}, "", "quillmarsh-status: unknown argument: -h\n" + usage, cannot_tell},
        argument_case{"Word", {"on"}, "", "quillmarsh-status: unknown argument: on\n" + usage, cannot_tell},
        argument_case{"HelpAndVersion", {"--help", "--version"}, "",
                      "quillmarsh-status: takes at most one argument\n" + usage, cannot_tell}),
    test::row_name);

// Help aimed at the map goes no more into it than the state does.
TEST_F(Status, KeepsHelpOutOfTheMap)
{
    const std::string map = place_dated_map(sample::map_bytes("1"));
    launch how = in_folder();
    how.arguments = {"--help"};
    how.output = output_to::appended;
    how.output_file = map_path();

    const test::outcome run = answer(how);
    EXPECT_EQ(run.status, on);
    EXPECT_EQ(run.errors, "");
    expect_untouched(map);
}

// At a terminal, where a person looks, the prompt is out before the wait, which
// lasts, zero bytes or not, until a key. What else was typed with it is dropped.
TEST_F(Status, WaitsForEnterAtATerminal)
{
    if (test::on_windows)
        GTEST_SKIP() << "the harness gives Windows programs no console";
    place_dated_map(sample::map_bytes("0"));
    launch how = in_folder();
    how.console = test::terminal::plain;
    test::program_run run(how);

    EXPECT_EQ(run.output_until(test::prompt), at_terminal(test::measures_off));
    test::expect_idle_wait(run);
    run.send(std::string(2, '\0'));
    EXPECT_TRUE(run.running_after(300ms));
    run.send("ytouch INJECTED\n");
    const test::outcome done = run.finish(false);
    EXPECT_EQ(done.output, at_terminal(test::measures_off));
    EXPECT_EQ(done.status, off);
    EXPECT_EQ(done.unread_input, "") << "left on the terminal, for the shell to run";
}

}  // namespace
}  // namespace quillmarsh
