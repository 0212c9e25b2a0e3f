#pragma once

// What the whole-program tests share: the banner an operator reads (the other texts
// are in expected_texts.hpp), the sample maps a case describes, and a scratch folder
// to run a program in.

#include "expected_texts.hpp"
#include "map_maker.hpp"
#include "program_run.hpp"
#include "sample_map.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cerrno>
#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

namespace quillmarsh::test {

namespace fs = std::filesystem;

// The banner's version and address are the build's settings, which the build hands
// the tests: a new version is written in one place only.
inline const std::string banner = std::string("Quillmarsh (Revised) Anti-Fence-Jump Measures Toggle Program\n"
                                              "Version ") +
                                  QUILLMARSH_VERSION_SETTING + " - by Brennick (" + QUILLMARSH_CONTACT_SETTING +
                                  ")\n"
                                  "If you experience difficulties running this program, please email me.\n"
                                  "\n";

#ifdef _WIN32
inline constexpr bool on_windows = true;
#else
inline constexpr bool on_windows = false;
#endif

// A text as the console shows it: a Windows console ends its lines with CR LF.
inline std::string on_console(std::string_view text)
{
    std::string shown;
    for (const char c : text) {
        if (c == '\n' && on_windows)
            shown += '\r';
        shown += c;
    }
    return shown;
}

// The sample maps the whole-program tables describe.
inline const map_maker map_on = sample_of("1");
inline const map_maker map_off = sample_of("0");
inline const map_maker short_map = sample_of("1", 500'000);
inline const map_maker ends_after_signature = sample_of("1", sample::flag_offset);
inline const map_maker flag_two = sample_of("2");

// The map itself as an output, as ">>quillmarsh_r.bsp" and "1<>quillmarsh_r.bsp" give it.
inline const stream appended_to_map = into("quillmarsh_r.bsp", file_mode::appended);
inline const stream over_the_map = into("quillmarsh_r.bsp", file_mode::overwritten);

// A log beside the map, made anew for the run, as ">run.log" makes it.
inline const stream log = into("run.log", file_mode::fresh);
inline const stream at_terminal = {via::terminal};

// Why Windows cannot have a row, for the tables' `not_on_windows`.
inline constexpr std::string_view no_refusing_device = "Windows has no device that refuses every write";
inline constexpr std::string_view no_file_size_limit = "Windows has no file-size limit";
inline constexpr std::string_view no_terminals = "Windows has no terminals of this kind";

// A scratch folder with the map in it, where a program runs.
class ProgramTest : public testing::Test {
protected:
    fs::path map_path() const { return folder_.path() / "quillmarsh_r.bsp"; }

    launch in_folder(const fs::path& program, std::vector<std::string> arguments = {}) const
    {
        launch how;
        how.program = program;
        how.folder = folder_.path();
        how.arguments = std::move(arguments);
        return how;
    }

    // A copy of `program` in the scratch folder, where any user can run it.
    fs::path program_copy(const fs::path& program) const
    {
        fs::path copy = folder_.path() / program.filename();
        fs::copy_file(program, copy);
        return copy;
    }

    // Runs the program of `how` as an ordinary user, from a copy that any user can
    // run. Root may read and write any file and search any folder, so where the
    // test runs as root, the program runs as nobody.
    void as_ordinary_user(launch& how) const
    {
        how.program = program_copy(how.program);
        how.unprivileged = running_as_root();
    }

    // Writes the map that `make` makes in place, and returns its bytes.
    std::string place_map(const map_maker& make) const
    {
        std::string bytes = make();
        write_file(map_path(), bytes);
        return bytes;
    }

    void expect_map(const std::string& expected) const
    {
        EXPECT_EQ(difference(read_file(map_path()), expected), "");
    }

    // Writes the map `bytes` and dates it well in the past, so that any write would
    // show in its time of change.
    std::string place_dated_map(const std::string& bytes)
    {
        write_file(map_path(), bytes);
        fs::last_write_time(map_path(), fs::last_write_time(map_path()) - std::chrono::hours(24));
        dated_ = fs::last_write_time(map_path());  // as the file system keeps it
        return bytes;
    }

    // The dated map exactly as it was, to its time of change.
    void expect_untouched(const std::string& bytes) const
    {
        expect_map(bytes);
        EXPECT_EQ(fs::last_write_time(map_path()), dated_);
    }

    scratch_folder folder_;
    fs::file_time_type dated_;
};

// A run that ended by itself with `output` and `status`, nothing on standard error,
// and no wait for input that would never come.
inline void expect_ended(const outcome& run, std::string_view output, int status)
{
    EXPECT_EQ(run.output, output);
    EXPECT_EQ(run.errors, "");
    EXPECT_EQ(run.status, status);
    EXPECT_FALSE(run.waited_for_input) << "the program waited for input that would never come";
}

// Asleep, and idle through a pause that follows: a program that tried the console
// again and again would use the processor all the while. What it used before it
// slept, such as a sanitizer runtime's start-up, is not counted.
inline void expect_idle_wait(program_run& run)
{
    constexpr std::chrono::milliseconds pause{300};
    constexpr std::chrono::milliseconds most_used{60};
    ASSERT_TRUE(run.until_asleep()) << "the program never slept";
    const auto before = run.processor_time();
    EXPECT_TRUE(run.running_after(pause));
    EXPECT_LT(run.processor_time() - before, most_used);
}

// strace runs the program for the cases that watch its system calls or fail them.
// The Windows build cannot be traced. Where CI installs strace, a case that cannot
// find it fails rather than skips.
inline bool strace_available() { return !on_windows && fs::exists("/usr/bin/strace"); }

inline std::string why_no_strace()
{
    if (on_windows)
        return "the Windows build cannot be traced with strace";
    return "strace is not installed";
}

inline bool strace_required()
{
    const char* ci = std::getenv("CI");
    return !on_windows && ci != nullptr && std::string_view(ci) == "true";
}

// What the program printed on standard error, without strace's note of the path that
// it resolved a relative name given with -P into.
inline std::string without_strace_notes(const std::string& errors)
{
    return std::regex_replace(errors, std::regex("/usr/bin/strace: Requested path \"[^\n]*\n"), "");
}

// The errors that the rows expect the system to give as a reason, by their numbers
// on each system.
inline constexpr system_error no_such_file{ENOENT, 2};       // ERROR_FILE_NOT_FOUND
inline constexpr system_error permission_denied{EACCES, 5};  // ERROR_ACCESS_DENIED
inline constexpr system_error input_output{EIO, 1117};       // ERROR_IO_DEVICE
inline constexpr system_error disk_full{ENOSPC, 112};        // ERROR_DISK_FULL
inline constexpr system_error file_too_large{EFBIG, 223};    // ERROR_FILE_TOO_LARGE
inline constexpr system_error too_many_open{EMFILE, 4};      // ERROR_TOO_MANY_OPEN_FILES
inline constexpr system_error name_loops{ELOOP, 1921};       // ERROR_CANT_RESOLVE_FILENAME
inline constexpr system_error not_a_folder{ENOTDIR, 3};      // ERROR_PATH_NOT_FOUND
inline constexpr system_error name_too_long{ENAMETOOLONG, 206};  // ERROR_FILENAME_EXCED_RANGE
inline constexpr system_error read_only_file_system{EROFS, 19};  // ERROR_WRITE_PROTECT

// The cause where no standard stream aimed at the map could be given the null
// device, for `error`.
inline std::string no_safe_output(system_error error)
{
    return "not opened, as no safe place for the program's output could be had: " + system_says(error);
}

// The set and status programs' report of `message` with the system's words for `error`.
inline std::string trouble(std::string_view message, system_error error)
{
    return trouble(message, system_says(error));
}

// The start of a command that runs the program without LeakSanitizer, which cannot
// work under ptrace or without /proc; in a build without sanitizers it changes
// nothing.
inline std::vector<std::string> without_leak_check()
{
    const char* asan = std::getenv("ASAN_OPTIONS");
    return {"/usr/bin/env", "ASAN_OPTIONS=" + std::string(asan != nullptr ? asan : "") + ":detect_leaks=0"};
}

// The start of a command that runs the program under strace with `options`. strace
// says nothing of its own on standard error, which the program shares with it, and
// which may be aimed at the map.
inline std::vector<std::string> under_strace(std::vector<std::string> options)
{
    std::vector<std::string> command = without_leak_check();
    command.insert(command.end(), {"/usr/bin/strace", "--quiet=attach,personality,exit,path-resolution"});
    command.insert(command.end(), options.begin(), options.end());
    return command;
}

// A command line that runs what follows it where /proc is not mounted: in a mount
// namespace of its own, whose /proc is made private before it goes, so that nothing
// outside sees it go. The root's own propagation is left alone, as a chroot's root
// cannot change it.
inline const std::string without_proc = "/usr/bin/unshare --mount --propagation unchanged /bin/sh -c "
                                 "'mount --make-private /proc && umount -l /proc && exec \"$@\"' sh";

// Why a run without /proc cannot be had here, or nothing where it can.
inline std::optional<std::string> why_no_run_without_proc()
{
    if (!running_as_root())
        return "only root may make a mount namespace without /proc";
    if (std::system(("exec >/dev/null 2>&1; " + without_proc + " true").c_str()) != 0)
        return "no mount namespace without /proc can be made here, as in some chroots";
    if (std::getenv("ASAN_OPTIONS") != nullptr)
        return "the sanitizers' runtime reads its options and the program's maps from /proc";
    return std::nullopt;
}

}  // namespace quillmarsh::test

// Skips a case that needs strace where it cannot be had, or fails it in CI, which
// installs strace.
#define QUILLMARSH_NEED_STRACE()                                                       \
    do {                                                                               \
        if (!::quillmarsh::test::strace_available()) {                                 \
            if (::quillmarsh::test::strace_required())                                 \
                GTEST_FAIL() << "CI installs strace, yet it is not in /usr/bin";       \
            GTEST_SKIP() << ::quillmarsh::test::why_no_strace();                       \
        }                                                                              \
    } while (false)
