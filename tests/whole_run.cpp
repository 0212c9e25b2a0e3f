#include "whole_run.hpp"

#include "platform_facts.hpp"
#include "sample_map.hpp"
#include "test_support.hpp"

#include <regex>
#include <sstream>
#include <string>

namespace quillmarsh::test {

namespace fs = std::filesystem;

namespace {

// The map's open in the log of the opens that strace kept: it is opened for reading
// and writing by its name, or through the look's hold on it; the look itself reads
// and writes nothing. Whichever standard stream was closed, the map's descriptor is
// past them, so it can never receive what is printed, and it is close-on-exec.
void expect_map_opened_past_the_standard_streams(const fs::path& opens_log)
{
    std::istringstream opens(read_file(opens_log));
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

}  // namespace

void WholeRun::run_the_row(const fs::path& program, input_after_start input)
{
    const run_row& c = GetParam();
    if (on_windows && !c.not_on_windows.empty())
        GTEST_SKIP() << c.not_on_windows;
    if (under_wine() && !c.not_under_wine.empty())
        GTEST_SKIP() << c.not_under_wine;
    if (!c.injection.empty() || !c.closing.empty())
        QUILLMARSH_NEED_STRACE();
    if (c.during == midway::recreated && !reuses_file_numbers(folder_.path()))
        GTEST_SKIP() << "the file system of " << folder_.path()
                     << " does not give a removed file's number to the next new file, as ext4 does and tmpfs does "
                        "not: a new map cannot take the number of the one written";

    // The map in place, dated so that any write shows in its time of change, or the
    // stand-in, which may hold the map behind it.
    const std::string map = c.map ? c.map() : std::string();
    if (c.map && c.in_place == stand_in::none)
        place_dated_map(map);
    map_stand_in in_place(c.in_place, map_path(), map);
    QUILLMARSH_NEED_STAND_IN(in_place);

    launch how = in_folder(program, c.arguments);
    // Windows has no terminals: the harness gives it pipes instead.
    const auto where_there_is_one = [](const stream& wanted) {
        return on_windows && wanted.is == via::terminal ? stream{} : wanted;
    };
    how.input = where_there_is_one(c.input_from);
    how.output = where_there_is_one(c.output_to);
    how.errors = c.errors_to;
    if (c.background)
        how.place = process_place::background_job;
    how.file_size_limit = c.file_size_limit;
    if (c.read_only) {
        // The ordinary user's own map, which only its permissions keep from being
        // written. On Windows the file gets the read-only attribute, which binds
        // every user.
        hand_to_ordinary_user(map_path());
        fs::permissions(map_path(), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    }
    // Root may read and write any file and search any folder, so the program runs as
    // an ordinary user where these must bind.
    if (c.roots_map && !running_as_root())
        GTEST_SKIP() << "only root can keep the map from the user who runs the program";
    if (c.during == midway::folder_shut)
        hand_to_ordinary_user(map_path());
    if (c.read_only || c.roots_map || c.in_place == stand_in::behind_locked_folder || c.during == midway::folder_shut)
        as_ordinary_user(how);
    if (c.read_only_mount) {
        if (!running_as_root())
            GTEST_SKIP() << "only root may mount the folder read-only";
        if (std::system("exec >/dev/null 2>&1; /usr/bin/unshare --mount true") != 0)
            GTEST_SKIP() << "no mount namespace can be made here, as in some chroots";
        // In a mount namespace of the run's own, so that nothing outside sees it; the
        // run then goes into the folder again, as it was entered before the mount.
        const std::string mount_read_only =
            "mount --bind \"$1\" \"$1\" && mount -o remount,bind,ro \"$1\" \"$1\" && cd \"$1\" || exit 125; "
            "shift; exec \"$@\"";
        how.wrapper = {"/usr/bin/unshare", "--mount", "--propagation", "private", "/bin/sh", "-c", mount_read_only,
                       "sh", how.folder.string()};
    }
    if (c.beside_program_only) {
        how.program = program_copy(program);
        how.folder = folder_.path() / "elsewhere";
        fs::create_directory(how.folder);
    }

    const fs::path trace = folder_.path() / "trace.log";
    // strace runs as the program's user, and may only write a log made for it.
    if (how.unprivileged) {
        write_file(trace, "");
        hand_to_ordinary_user(trace);
    }
    if (!c.closing.empty()) {
        // A shell closes the stream once strace runs, as strace's own log would
        // otherwise take the free descriptor.
        how.arguments = {"-c", "exec " + c.closing + " \"$0\"", how.program.string()};
        how.program = "/bin/sh";
        how.wrapper = under_strace({"-f", "-o", trace.string(), "-e", "trace=open,openat"});
    } else if (!c.injection.empty()) {
        // A run to be held is stopped at the call, and strace's log says once it is.
        how.wrapper = under_strace({"-o", c.during != midway::nothing ? trace.string() : "/dev/null", "-P",
                                    c.traced.empty() ? map_path().string() : c.traced, "-e", c.injection});
    }

    program_run run(how);
    const fs::path written_file = folder_.path() / "written.bsp";
    const std::string fresh_map = c.during != midway::nothing ? sample::with_flag(map, '1') : std::string();
    if (c.during != midway::nothing) {
        // Each stop before the one the row is held at is let go on.
        const std::string_view stop = "--- stopped by SIGSTOP ---";
        for (std::size_t stops = 1;; ++stops) {
            ASSERT_TRUE(run.until_logged(trace, stop, stops)) << "the program was never held";
            const std::string logged = read_file(trace);
            const std::size_t past = c.held_once_past.empty() ? 0 : logged.find(c.held_once_past);
            if (past != std::string::npos && past < logged.rfind(stop))
                break;
            run.resume();
        }
        if (c.during == midway::folder_shut)
            fs::permissions(folder_.path(), fs::perms::none);
        else if (c.during == midway::recreated)
            fs::remove(map_path());
        else
            fs::rename(map_path(), written_file);
        if (c.during != midway::removed && c.during != midway::folder_shut)
            write_file(map_path(), fresh_map);
        // strace may stop it again at a later such call, on the hold that the set
        // program keeps: each is let go on too. The stops so far are counted while
        // the program is still held, so that none is counted twice.
        const std::size_t held_so_far = count_of(read_file(trace), stop);
        run.resume();
        for (std::size_t stops = held_so_far + 1; run.until_logged(trace, stop, stops); ++stops)
            run.resume();
    }
    // Nobody saw a prompt where the output is lost, so nobody could answer it: the
    // input stays open.
    const bool ends_input = (input == input_after_start::ended && !c.output_lost) || c.input_ended;
    run.send(c.input);
    const outcome done = run.finish(ends_input);
    if (c.during == midway::folder_shut)
        fs::permissions(folder_.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                            fs::perms::others_read | fs::perms::others_exec);

    if (!c.output_lost) {
        EXPECT_EQ(done.output, on_console(c.output));
    }
    EXPECT_EQ(without_strace_notes(done.errors), on_console(c.errors))
        << "what the program printed on standard error";
    EXPECT_EQ(done.status, c.status);
    EXPECT_FALSE(done.waited_for_input) << "the program waited for input that would never come";
    EXPECT_NE(done.status, background_job_stopped) << "the program was stopped by its terminal";
    if (ends_input || c.unread) {
        EXPECT_EQ(done.unread_input, c.unread.value_or("")) << "what the program left of its input";
    }

    if (c.during == midway::folder_shut) {
        // The name still leads to the map written: only the last look at it failed.
        EXPECT_TRUE(c.written) << "a row whose folder is shut after the write names the byte written";
        if (c.written)
            expect_map(sample::with_flag(map, *c.written));
        return;
    }
    if (c.during != midway::nothing) {
        // The change, if any, is in the file written, which the name no longer leads
        // to; a removed one is gone.
        if (c.during != midway::recreated) {
            EXPECT_EQ(difference(read_file(written_file), c.written ? sample::with_flag(map, *c.written) : map), "");
        }
        if (c.during != midway::removed)
            expect_map(fresh_map);
        EXPECT_EQ(fs::exists(map_path()), c.during != midway::removed);
        return;
    }
    if (c.map && c.in_place == stand_in::none &&
        !(c.may_have_landed && read_file(map_path()) == sample::with_flag(map, *c.may_have_landed))) {
        if (c.written)
            expect_map(sample::with_flag(map, *c.written));
        else
            expect_untouched(map);
    }
    if (c.in_place == stand_in::behind_locked_folder) {
        EXPECT_EQ(difference(in_place.locked_map(), map), "");
    }
    if (c.in_place == stand_in::fifo_with_writer) {
        EXPECT_EQ(in_place.writer_data(), "important\n");
    }
    // A missing map is never made, neither in the working folder nor beside the program.
    const bool had_a_map = (c.map || c.in_place != stand_in::none) && !c.beside_program_only;
    EXPECT_EQ(fs::exists(fs::symlink_status(how.folder / map_path().filename())), had_a_map)
        << "whether the map's name leads anywhere after the run";
    if (!c.closing.empty())
        expect_map_opened_past_the_standard_streams(trace);
}

}  // namespace quillmarsh::test
