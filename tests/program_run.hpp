#pragma once

#include "platform_facts.hpp"
#include "test_support.hpp"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

namespace quillmarsh::test {

// How long a whole-program test may take to run the program, well under the time
// CTest gives each test. A program still running then fails its test.
inline constexpr std::chrono::seconds time_allowed{20};

// Where one of the program's standard streams goes, or comes from.
enum class via {
    pipe,         // a pipe to or from the test; input from it blocks as a terminal's does
    terminal,     // the run's pseudo-terminal, of the kind `launch::console` says (POSIX only)
    file,         // `stream::file`, opened as `stream::mode` says
    refused,      // a device that refuses every write (POSIX only)
    closed,       // nothing: the descriptor or handle is closed
    reader_gone,  // a pipe whose reading end was closed before the program started
};

// How a file is opened for an output, as a shell opens it.
enum class file_mode {
    appended,     // ">>": for writing at its end
    overwritten,  // "1<>": for reading and writing from its start
    fresh,        // ">": made anew or emptied
};

struct stream {
    via is = via::pipe;
    std::filesystem::path file = {};  // a relative name is taken in the program's working directory
    file_mode mode = file_mode::fresh;
};

inline stream into(const std::filesystem::path& file, file_mode mode) { return {via::file, file, mode}; }

// An output of the program that goes into a file, with the file's size as the run
// starts, so that what an append added can be told apart from what was there.
struct output_file {
    stream wanted;  // with its name taken in the working directory
    bool is_output;  // else the errors
    std::uint64_t before = 0;

    output_file(stream into_file, bool output) : wanted(std::move(into_file)), is_output(output)
    {
        std::error_code missing;
        const std::uintmax_t size = std::filesystem::file_size(wanted.file, missing);
        before = missing ? 0 : size;
    }

    // What the program wrote there: all of it, or, of a file appended to, what
    // follows its old end.
    std::string written() const
    {
        std::string bytes = read_file(wanted.file);
        if (wanted.mode == file_mode::appended)
            bytes.erase(0, static_cast<std::size_t>(std::min<std::uint64_t>(bytes.size(), before)));
        return bytes;
    }
};

// The kind of the run's pseudo-terminal (POSIX only). It echoes nothing and prints
// what it is given as it is, without turning line feeds into CR LF, so that the test
// sees exactly what the program printed.
enum class terminal {
    plain,             // as a terminal usually is: input comes a line at a time
    held_nonblocking,  // non-blocking, with its output held, as Ctrl-S holds it
    raw_no_minimum,    // raw, where a read returns at once with nothing (VMIN 0, VTIME 0)
    raw_minimum_five,  // raw, where input is only reported once 5 bytes are there (VMIN 5, VTIME 0)
};

struct launch;

// `wanted`, with its file's name taken in the program's working directory, as a
// shell there takes it.
stream in_working_directory(const launch& how, stream wanted);

// Where the program's process stands among sessions and terminals.
enum class process_place {
    own_group,    // a process group of its own, in the test's session
    own_session,  // a session of its own, with no controlling terminal, as setsid gives
    // A job in the background of its terminal (POSIX only): the terminal, given as the
    // input, is the controlling terminal of a session of the program's own, whose
    // foreground is another process group, as for a job started with "&" or by
    // timeout. A program that reads the terminal from there is stopped, and its run
    // then ends with background_job_stopped as its status.
    background_job,
    // A job in the foreground of its terminal, as at a shell's prompt (POSIX only):
    // as for a job in the background, but the program's process group has the
    // foreground until program_run::move_to_background.
    foreground_job,
};

struct launch {
    std::filesystem::path program;
    std::filesystem::path folder;  // the working directory
    std::vector<std::string> arguments;
    bool unprivileged = false;     // run as an ordinary user rather than as root
    stream input;
    stream output;
    stream errors;
    terminal console = terminal::plain;  // for the streams on the terminal
    bool nonblocking_input = false;     // input that says "nothing yet" rather than wait (POSIX only)
    std::optional<std::uint64_t> file_size_limit;  // the most bytes any file may grow to (POSIX only)
    std::vector<std::string> wrapper;  // a command that runs the program, such as strace with its options
    process_place place = process_place::own_group;
};

inline constexpr int background_job_stopped = 125;

inline stream in_working_directory(const launch& how, stream wanted)
{
    if (wanted.is == via::file && wanted.file.is_relative())
        wanted.file = how.folder / wanted.file;
    return wanted;
}

// What the program wrote to each output, wherever it went: what came through a pipe
// or the terminal, or what a file holds afterwards (of a file appended to, what
// follows its old end).
struct outcome {
    std::string output;
    std::string errors;
    int status = -1;           // -1 if the program did not exit in time, was seen waiting, or was killed by a signal
    bool waited_for_input = false;  // the program was seen waiting for input that would never come
    std::string unread_input;  // what the program left of its input: of a terminal's, whole lines only
};

// The program under test, started with pipes on its standard streams. Its input
// blocks as a terminal's does. A program that is to end and sits waiting for input
// instead, asleep with nothing there to read, is seen doing so (on Linux), and fails
// its test at once. Every wait also
// has a deadline, as the last resort, so a program that hangs otherwise fails its
// test instead of stopping the suite. The program runs in a process group
// (on Windows, a job) of its own, and whatever is left of that group when the test
// is done with it is killed: a program that hangs, and everything it started, such
// as the program that strace runs.
class program_run {
public:
    explicit program_run(const launch& how);
    ~program_run();
    program_run(const program_run&) = delete;
    program_run& operator=(const program_run&) = delete;

    // Waits until the output so far ends with `text`, or the output closes, or the
    // deadline passes, and returns the output so far.
    std::string output_until(std::string_view text);

    void send(std::string_view input);

    // Ends the program's input, as if it came from a file that is done.
    void end_input();

    // Does to a process_place::foreground_job what Ctrl-Z and then "bg" do at a shell: stops
    // it, gives the foreground to another process group, and lets it go on.
    void move_to_background();

    // Waits for `pause` and says whether the program is still running after it.
    bool running_after(std::chrono::milliseconds pause);

    // The processor time that the program has used so far.
    std::chrono::milliseconds processor_time();

    // Waits until the program itself, not whatever runs it, is seen asleep, and says
    // whether it was before it ended or the deadline passed. On Windows, which does
    // not say, the program is taken to be asleep at once.
    bool until_asleep();

    // Waits until the file `log`, which whatever runs the program writes as it goes,
    // such as strace, holds `text` `times` times, and says whether it did before the
    // program ended or the deadline passed (POSIX only).
    bool until_logged(const std::filesystem::path& log, std::string_view text, std::size_t times = 1);

    // Lets a program that was stopped go on (POSIX only).
    void resume();

    // Lets the output of a terminal::held_nonblocking terminal flow again.
    void release_output();

    // True while the program has the file at `path` open.
    bool holds_open(const std::filesystem::path& path);

    // Waits until the program has the file at `path` open, and says whether it did
    // before it ended or the deadline passed.
    bool until_holding(const std::filesystem::path& path);

    // The device number of the program's controlling terminal, 0 for none.
    long controlling_terminal();

    // Ends the program's input unless told to leave it open, then collects the rest
    // of its output and its exit status. The program must end with what it has been
    // given: one seen blocked on its input for a while is given up on at once.
    outcome finish(bool ending_input = true);

private:
    struct impl;
    std::unique_ptr<impl> impl_;
};

// A new hard link to `file`, reached through another drive letter, where there is
// one: under Wine, the Linux root's own drive. The caller removes it.
std::optional<std::filesystem::path> link_through_another_drive(const std::filesystem::path& file);

inline outcome run_program(const launch& how, std::string_view input = {})
{
    program_run run(how);
    run.send(input);
    return run.finish();
}

}  // namespace quillmarsh::test
