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

// What a run prints: its one message, with no banner, then the prompt.
std::string console(std::string_view message) { return test::on_console(message) + test::on_console(test::prompt); }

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

    static void expect_run(const test::outcome& run, std::string_view message, int status)
    {
        EXPECT_EQ(run.output, console(message));
        EXPECT_EQ(run.errors, "");
        EXPECT_EQ(run.status, status);
        EXPECT_FALSE(run.waited_for_input) << "the program waited for input that would never come";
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

    expect_run(test::run_program(in_folder()), c.message, c.status);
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
    expect_run(test::run_program(in_folder()), test::cannot_open, cannot_tell);
}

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

    expect_run(test::run_program(how), test::measures_off, off);
    expect_untouched(map);
}

// Another program holds the map open, and may even delete or rename it: the status
// program shares the map in every way, so it can still look.
TEST_F(Status, ReadsAMapThatAnotherProgramHoldsOpen)
{
#ifdef _WIN32
    const std::string map = place_dated_map(sample::map_bytes("1"));
    const HANDLE holder = CreateFileW(map_path().wstring().c_str(), GENERIC_READ | DELETE,
                                      FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    const test::outcome run = test::run_program(in_folder());
    CloseHandle(holder);
    expect_run(run, test::measures_on, on);
    expect_untouched(map);
#else
    GTEST_SKIP() << "only Windows lets a program that holds a file open keep others out of it";
#endif
}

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

    test::program_run run(how);
    const test::outcome done = run.finish(false);
    EXPECT_FALSE(done.waited_for_input) << "nobody saw the prompt, yet the program waits for Enter";
    EXPECT_EQ(done.status, on);
    EXPECT_EQ(done.errors, "");
    expect_untouched(map);
}

INSTANTIATE_TEST_SUITE_P(Status, StatusOutputOnTheMap,
                         testing::Values(aimed_case{"Appended", output_to::appended},
                                         aimed_case{"OverTheStart", output_to::overwritten}),
                         test::row_name);

// The prompt is out before the wait, which lasts, zero bytes or not, until a key.
TEST_F(Status, WaitsForAKey)
{
    place_dated_map(sample::map_bytes("0"));
    test::program_run run(in_folder());

    EXPECT_EQ(run.output_until(test::on_console(test::prompt)), console(test::measures_off));
    EXPECT_TRUE(run.running_after(300ms));
    run.send(std::string(2, '\0'));
    EXPECT_TRUE(run.running_after(300ms));
    run.send("\n");
    expect_run(run.finish(false), test::measures_off, off);
}

}  // namespace
}  // namespace quillmarsh
