// Runs the real program in a scratch folder and checks what it prints, its exit
// status and the map's bytes afterwards.

#include "fence_jump_record.hpp"
#include "program_run.hpp"
#include "sample_map.hpp"
#include "test_support.hpp"
#include "texts.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace quillmarsh {
namespace {

namespace fs = std::filesystem;
using test::launch;
using test::outcome;

// The rows of run_cases() point at these strings instead of copying them, so they must outlive the
// tests.
const std::string map_on = sample::map_bytes("1");
const std::string map_off = sample::map_bytes("0");

#ifdef _WIN32
constexpr bool on_windows = true;
#else
constexpr bool on_windows = false;
#endif

// A text as the console shows it: a Windows console ends its lines with CR LF.
std::string on_console(std::string_view text)
{
    std::string shown;
    for (const char c : text) {
        // Looks at one character at a time: on Windows "a\n" becomes "a\r\n", but "a\r\n" would
        // become "a\r\r\n", so callers pass texts with bare newlines.
        if (c == '\n' && on_windows)
            shown += '\r';
        shown += c;
    }
    return shown;
}

// What a whole run prints around its one message.
std::string console(std::string_view message)
{
    // Nothing is put between the three parts, so any line break there has to be in the texts
    // themselves.
    return on_console(texts::banner) + on_console(message) + on_console(texts::exit_prompt);
}

class Program : public testing::Test {
protected:
    fs::path map_path() const { return folder_.path() / map_file_name; }

    // Describes a run without starting it. Tests adjust the returned value, such as its program or
    // folder, before handing it on to be run.
    launch in_folder(std::vector<std::string> arguments = {}) const
    {
        return {QUILLMARSH_TOGGLE, folder_.path(), std::move(arguments)};
    }

    // A copy of the program in the scratch folder, where any user can run it.
    fs::path program_copy() const
    {
        fs::path copy = folder_.path() / fs::path(QUILLMARSH_TOGGLE).filename();
        // Without options copy_file throws if the target exists, so call this at most once in a
        // test.
        fs::copy_file(QUILLMARSH_TOGGLE, copy);
        return copy;
    }

    // A failure such as open_failed also ends with status 0 and nothing on standard error, so the
    // message alone tells the results apart. The map's bytes are left for the caller to check.
    static void expect_clean_run(const outcome& run, std::string_view message)
    {
        EXPECT_EQ(run.output, console(message));
        EXPECT_EQ(run.errors, "");
        EXPECT_EQ(run.status, 0);
    }

    test::scratch_folder folder_;
};

// What stands at map_path() before the run. With beside_program_only the map is there, but the run
// starts in another folder.
enum class map_kind { file, absent, directory, fifo, beside_program_only };

struct run_case {
    std::string name;
    map_kind kind;
    const std::string* map;  // the map's bytes, where there is a map file
    std::vector<std::string> arguments;
    std::string_view message;
    std::optional<char> written;  // the new flag byte, if the map is to change
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// run_case; a failure then shows the row's name instead of the object's raw bytes.
void PrintTo(const run_case& c, std::ostream* out) { *out << c.name; }

const std::string short_map = sample::map_bytes("1", record_offset - 1);
const std::string ends_after_signature = sample::map_bytes("1", flag_offset);

std::vector<run_case> run_cases()
{
    // Hides the type test::outcome within this function, where the name now means the lookup of a
    // result's message.
    const auto outcome = texts::outcome;
    using enum record_result;

    return {
        {"DisablesMeasuresThatAreOn", map_kind::file, &map_on, {}, outcome(turned_off), '0'},
        {"EnablesMeasuresThatAreOff", map_kind::file, &map_off, {}, outcome(turned_on), '1'},
        {"IgnoresArguments", map_kind::file, &map_on, {"--enable", "quillmarsh_r.bsp", ""}, outcome(turned_off),
         '0'},
        {"NoMap", map_kind::absent, nullptr, {}, texts::open_failed, {}},
        {"DirectoryInPlaceOfTheMap", map_kind::directory, nullptr, {}, texts::open_failed, {}},
        {"MapBesideTheProgramOnly", map_kind::beside_program_only, &map_on, {}, texts::open_failed, {}},
        {"FifoInPlaceOfTheMap", map_kind::fifo, nullptr, {}, outcome(positioning_failed), {}},
        {"MapShorterThanTheOffset", map_kind::file, &short_map, {}, outcome(signature_mismatch), {}},
        {"MapEndsRightAfterTheSignature", map_kind::file, &ends_after_signature, {}, outcome(flag_unrecognised),
         {}},
    };
}

class ProgramCase : public Program, public testing::WithParamInterface<run_case> {};

TEST_P(ProgramCase, PrintsItsMessageAndLeavesTheExpectedMap)
{
    const run_case& c = GetParam();
    launch how = in_folder(c.arguments);
    switch (c.kind) {
    case map_kind::file:
        test::write_file(map_path(), *c.map);
        break;
    case map_kind::absent:
        break;
    case map_kind::directory:
        fs::create_directory(map_path());
        break;
    case map_kind::fifo:
#ifdef _WIN32
        GTEST_SKIP() << "Windows has no FIFO special files";
#else
        // An assertion that ends the test: without the FIFO the row would run as if the map were
        // absent.
        ASSERT_EQ(::mkfifo(map_path().c_str(), 0644), 0);
#endif
        break;
    case map_kind::beside_program_only:
        test::write_file(map_path(), *c.map);
        // The program and the map share the scratch folder while the run starts in the empty
        // "elsewhere". The open_failed expected here shows that the map is looked for in the
        // current folder, not next to the program.
        how.program = program_copy();
        how.folder = folder_.path() / "elsewhere";
        fs::create_directory(how.folder);
        break;
    }

    expect_clean_run(test::run_program(how), c.message);
    // Rows without a map have no bytes to compare, and a plain open of a FIFO for reading would
    // block with no writer.
    if (c.map != nullptr) {
        // For DisablesMeasuresThatAreOn this is map_on with its flag set to '0'. An empty written
        // demands the original bytes, so a stray change anywhere fails the row.
        const std::string after = c.written ? sample::with_flag(*c.map, *c.written) : *c.map;
        EXPECT_EQ(test::difference(test::read_file(map_path()), after), "");
    }
}

// The row's name ends the test's name, as in
// Program/ProgramCase.PrintsItsMessageAndLeavesTheExpectedMap/NoMap, so names must be unique and
// free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(Program, ProgramCase, testing::ValuesIn(run_cases()),
                         [](const auto& info) { return info.param.name; });

TEST_F(Program, TwoRunsRestoreTheMap)
{
    test::write_file(map_path(), map_on);
    expect_clean_run(test::run_program(in_folder()), texts::outcome(record_result::turned_off));
    // The map is not written anew in between: this run starts from the '0' the first one left and
    // must turn it back to '1'.
    expect_clean_run(test::run_program(in_folder()), texts::outcome(record_result::turned_on));
    EXPECT_EQ(test::difference(test::read_file(map_path()), map_on), "");
}

// Root may write any file, so on Linux the program runs as an ordinary user here. On
// Windows the file gets the read-only attribute, which binds every user.
TEST_F(Program, RefusesAReadOnlyMap)
{
    if (test::under_wine())
        GTEST_SKIP() << "Wine keeps the read-only attribute as Unix permissions, which root ignores";
    test::write_file(map_path(), map_on);
    // Comes after write_file, which needs the write permission removed here. The read bits stay,
    // so the map can still be compared at the end.
    fs::permissions(map_path(), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    launch how = in_folder();
    how.program = program_copy();
#ifndef _WIN32
    // Dropping privileges is needed only when the tests run as root; any other user is already
    // bound by the permission bits.
    how.unprivileged = ::geteuid() == 0;
#endif

    expect_clean_run(test::run_program(how), texts::open_failed);
    EXPECT_EQ(test::difference(test::read_file(map_path()), map_on), "");
}

struct wait_case {
    std::string name;
    std::string input;
    std::string unread;
};

void PrintTo(const wait_case& c, std::ostream* out) { *out << c.name; }

class ProgramWait : public Program, public testing::WithParamInterface<wait_case> {};

TEST_P(ProgramWait, EndsAtTheFirstCharacterThatIsNotZero)
{
    // No map is placed, so these runs also show that the wait follows a failed open.
    const outcome run = test::run_program(in_folder(), GetParam().input);
    expect_clean_run(run, texts::open_failed);
    EXPECT_EQ(run.unread_input, GetParam().unread);
}

// The length 7 counts two zero bytes, the newline and "rest"; without it the string would end at
// the first zero byte and be empty. The zero bytes are passed over, the newline ends the wait and
// "rest" stays unread. In "yes\n" the 'y' already ends it.
INSTANTIATE_TEST_SUITE_P(Program, ProgramWait,
                         testing::Values(wait_case{"InputAlreadyEnded", "", ""},
                                           wait_case{"ZeroBytesThenNewline", std::string("\0\0\nrest", 7), "rest"},
                                           wait_case{"RestOfTheLineStaysUnread", "yes\n", "es\n"}),
                         [](const auto& info) { return info.param.name; });

TEST_F(Program, PromptIsVisibleBeforeAnyInputAndTheMapIsClosed)
{
    test::write_file(map_path(), map_on);
    test::program_run run(in_folder());

    const std::string expected = console(texts::outcome(record_result::turned_off));
    // No input has been sent yet, so the prompt can arrive here only if the program pushes it out
    // before it waits.
    EXPECT_EQ(run.output_until(on_console(texts::exit_prompt)), expected);
    // Read while the program is still waiting, so the new flag must have reached the file before
    // the prompt, not at exit.
    EXPECT_EQ(test::difference(test::read_file(map_path()), sample::with_flag(map_on, '0')), "");

    // The newline alone ends the wait: the input stays open.
    run.send("\n");
    expect_clean_run(run.finish(false), texts::outcome(record_result::turned_off));
}

TEST_F(Program, DoesNotWaitWhenThePromptCannotBeShown)
{
    if (on_windows)
        GTEST_SKIP() << "Windows has no device that refuses every write";
    test::write_file(map_path(), map_on);
    launch how = in_folder();
    how.output_refused = true;

    test::program_run run(how);
    // No newline is sent and the input stays open, so a program that waited regardless would not
    // end by itself. The lost output is not compared, but the map must still have been switched.
    const outcome done = run.finish(false);
    EXPECT_EQ(done.status, 0);
    EXPECT_EQ(done.errors, "");
    EXPECT_EQ(test::difference(test::read_file(map_path()), sample::with_flag(map_on, '0')), "");
}

}  // namespace
}  // namespace quillmarsh
