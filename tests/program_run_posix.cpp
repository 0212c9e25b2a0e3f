#include "program_run.hpp"
#include "posix_support.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace quillmarsh::test {

namespace {

using clock = std::chrono::steady_clock;
constexpr uid_t nobody = ordinary_user;

struct pipe_pair {
    int read = -1;
    int write = -1;
};

pipe_pair make_pipe()
{
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    return {ends[0], ends[1]};
}

void close_fd(int& fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

int milliseconds_left(clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// Moves what `fd` has to offer into `into`; false once it is closed.
bool drain(int& fd, std::string& into)
{
    char chunk[4096];
    const ssize_t got = ::read(fd, chunk, sizeof chunk);
    if (got > 0) {
        into.append(chunk, static_cast<std::size_t>(got));
        return true;
    }
    if (got < 0 && (errno == EINTR || errno == EAGAIN))
        return true;
    close_fd(fd);
    return false;
}

// A new pseudo-terminal set up as `kind` asks: its controlling end for the test, and
// the end the program gets as its console. Both ends are closed on exec, as the
// program gets the console through dup2.
struct terminal_pair {
    int ours = -1;
    int console = -1;
    std::string name;
};

terminal_pair make_terminal(terminal kind)
{
    terminal_pair ends;
    const pseudo_terminal made = open_pseudo_terminal();
    ends.ours = made.ours;
    ends.name = made.name;
    ends.console = ::open(ends.name.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios settings{};
    if (ends.console < 0 || ::tcgetattr(ends.console, &settings) != 0)
        throw std::runtime_error("cannot open the pseudo-terminal's console end");
    settings.c_lflag &= ~tcflag_t{ECHO};
    settings.c_oflag &= ~tcflag_t{OPOST};
    if (kind == terminal::raw_no_minimum || kind == terminal::raw_minimum_five) {
        settings.c_lflag &= ~tcflag_t{ICANON};
        settings.c_cc[VMIN] = kind == terminal::raw_minimum_five ? 5 : 0;
        settings.c_cc[VTIME] = 0;
    }
    bool ready = ::tcsetattr(ends.console, TCSANOW, &settings) == 0;
    if (kind == terminal::held_nonblocking)
        ready = ready && ::fcntl(ends.console, F_SETFL, ::fcntl(ends.console, F_GETFL) | O_NONBLOCK) == 0 &&
                ::tcflow(ends.console, TCOOFF) == 0;
    if (!ready)
        throw std::runtime_error("cannot set up the pseudo-terminal");
    return ends;
}

// Makes the terminal `console` the controlling terminal of a new session, whose
// leader waits for the job that goes on from here in a process group of its own: the
// program. For a job in the background, the leader keeps the foreground. For one in
// the foreground, it hands the job the foreground before the job goes on, and on
// SIGUSR1 does what Ctrl-Z and then "bg" do at a shell: stops the job, takes the
// foreground back, and lets the job go on. A job that the terminal stops is ended and
// reported; the job dies with the leader.
void start_job(int console, bool in_foreground)
{
    if (::setsid() != ::getpid() || ::ioctl(console, TIOCSCTTY, 0) != 0)
        ::_exit(127);
    // The leader takes the signals it waits for one at a time, so that none is missed.
    sigset_t watched;
    sigset_t before;
    sigemptyset(&watched);
    sigaddset(&watched, SIGCHLD);
    sigaddset(&watched, SIGUSR1);
    int go[2];
    if (::sigprocmask(SIG_BLOCK, &watched, &before) != 0 || ::pipe2(go, O_CLOEXEC) != 0)
        ::_exit(127);
    const pid_t job = ::fork();
    if (job < 0)
        ::_exit(127);
    if (job == 0) {
        char ready = 0;
        if (::setpgid(0, 0) != 0 || ::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 ||
            ::sigprocmask(SIG_SETMASK, &before, nullptr) != 0 || ::read(go[0], &ready, 1) != 1)
            ::_exit(127);
        return;
    }
    (void)::setpgid(job, job);
    if ((in_foreground && ::tcsetpgrp(console, job) != 0) || ::write(go[1], "", 1) != 1) {
        (void)::kill(job, SIGKILL);
        ::_exit(127);
    }
    bool sent_on = false;
    for (;;) {
        int raw = 0;
        const pid_t got = ::waitpid(job, &raw, WNOHANG | WUNTRACED);
        if (got == job && WIFSTOPPED(raw)) {
            if (!in_foreground || sent_on) {
                (void)::kill(job, SIGKILL);
                ::_exit(background_job_stopped);
            }
            // Stopped as asked; a shell may take the foreground from the background.
            (void)::signal(SIGTTOU, SIG_IGN);
            if (::tcsetpgrp(console, ::getpgrp()) != 0 || ::kill(-job, SIGCONT) != 0)
                ::_exit(127);
            sent_on = true;
            continue;
        }
        if (got == job)
            ::_exit(WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw));
        int signal = 0;
        if (got < 0 || ::sigwait(&watched, &signal) != 0)
            ::_exit(127);
        if (signal == SIGUSR1 && in_foreground && !sent_on)
            (void)::kill(-job, SIGTSTP);
    }
}

// Sets up the child's process group, standard streams, folder and user, then
// becomes the program. `streams` are the descriptors for its input, output and
// errors, -1 for one that is to be closed.
[[noreturn]] void become_program(const launch& how, const std::array<int, 3>& streams, std::vector<char*>& argv)
{
    const bool job = how.place == process_place::background_job || how.place == process_place::foreground_job;
    if (job)
        start_job(streams[0], how.place == process_place::foreground_job);
    const bool own_session = how.place == process_place::own_session;
    bool ready = job || (own_session ? ::setsid() == ::getpid() : ::setpgid(0, 0) == 0);
    for (int number = 0; number < 3; ++number)
        ready = ready && (streams[number] < 0 ? ::close(number) == 0 : ::dup2(streams[number], number) == number);
    if (how.nonblocking_input)
        ready = ready && ::fcntl(0, F_SETFL, ::fcntl(0, F_GETFL) | O_NONBLOCK) == 0;
    if (how.file_size_limit) {
        const rlimit limit{*how.file_size_limit, *how.file_size_limit};
        ready = ready && ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    // As from a shell: a program that does not guard against a vanished reader, or
    // against a file-size limit, dies.
    ready = ready && ::signal(SIGPIPE, SIG_DFL) != SIG_ERR && ::signal(SIGXFSZ, SIG_DFL) != SIG_ERR &&
            ::chdir(how.folder.c_str()) == 0 &&
            (!how.unprivileged ||
             (::setgroups(0, nullptr) == 0 && ::setgid(nobody) == 0 && ::setuid(nobody) == 0));
    if (ready)
        ::execvp(argv[0], argv.data());
    ::_exit(127);
}

// One of the program's standard streams as the test sets it up: the descriptor the
// program gets (-1: none, the stream is closed), and the test's own end of a pipe.
struct stream_ends {
    int program = -1;
    int ours = -1;
};

stream_ends open_stream(const stream& wanted, bool is_input, const terminal_pair& terminal)
{
    switch (wanted.is) {
    case via::pipe: {
        const pipe_pair ends = make_pipe();
        return is_input ? stream_ends{ends.read, ends.write} : stream_ends{ends.write, ends.read};
    }
    case via::terminal:
        return {::dup(terminal.console), -1};
    case via::file: {
        int flags = O_CLOEXEC;
        if (is_input)
            flags |= O_RDONLY;
        else if (wanted.mode == file_mode::appended)
            flags |= O_WRONLY | O_APPEND;
        else if (wanted.mode == file_mode::overwritten)
            flags |= O_RDWR;
        else
            flags |= O_WRONLY | O_CREAT | O_TRUNC;
        const int fd = ::open(wanted.file.c_str(), flags, 0644);
        if (fd < 0)
            throw std::runtime_error("cannot open " + wanted.file.string() + " for the program");
        return {fd, -1};
    }
    case via::refused:
        return {::open("/dev/full", O_WRONLY | O_CLOEXEC), -1};
    case via::closed:
        return {};
    case via::reader_gone: {
        const pipe_pair ends = make_pipe();
        ::close(ends.read);
        return {ends.write, -1};
    }
    }
    return {};
}


// What a file under /proc says, or "" if it cannot be read: the process it describes
// may be gone at any moment.
std::string read_proc(const std::string& path) { return read_to_end(::open(path.c_str(), O_RDONLY | O_CLOEXEC)); }

// True if process `pid` is asleep, blocked reading its standard input or polling it
// for input. A process that is running, or has been woken and waits for a processor,
// or that the system will not describe, is not.
bool blocked_on_input(pid_t pid)
{
    std::string state;
    if (!(stat_fields(pid) >> state) || state != "S")
        return false;
    const std::string proc = "/proc/" + std::to_string(pid);
    std::istringstream call(read_proc(proc + "/syscall"));
    long number = -1;
    std::string first;
    if (!(call >> number >> first) || first.rfind("0x", 0) != 0)
        return false;
    const unsigned long long argument = std::stoull(first, nullptr, 16);
    if (number == SYS_read)
        return argument == 0;
#ifdef SYS_poll
    const bool polls = number == SYS_poll || number == SYS_ppoll;
#else
    const bool polls = number == SYS_ppoll;
#endif
    if (!polls)
        return false;
    // Its first descriptor to poll: the program polls one at a time.
    pollfd polled{};
    const int memory = ::open((proc + "/mem").c_str(), O_RDONLY | O_CLOEXEC);
    if (memory < 0)
        return false;
    const bool read = ::pread(memory, &polled, sizeof polled, static_cast<off_t>(argument)) == sizeof polled;
    ::close(memory);
    return read && polled.fd == 0 && (polled.events & POLLIN) != 0;
}

// The processes of process group `group`, and those of the session it leads, if
// any, as a job's are. Processes come and go while /proc is read, so no failure to
// read one stops the search.
std::vector<pid_t> processes_of(pid_t group)
{
    std::vector<pid_t> found;
    std::error_code error;
    for (std::filesystem::directory_iterator entry("/proc", error), end; !error && entry != end;
         entry.increment(error)) {
        const std::string name = entry->path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        // The state, the parent and the process group.
        std::istringstream fields = stat_fields(std::stoi(name));
        std::string state;
        pid_t parent = 0;
        pid_t its_group = 0;
        pid_t its_session = 0;
        if (fields >> state >> parent >> its_group >> its_session && (its_group == group || its_session == group))
            found.push_back(std::stoi(name));
    }
    return found;
}

}  // namespace

std::optional<std::filesystem::path> link_through_another_drive(const std::filesystem::path&) { return std::nullopt; }

struct program_run::impl {
    pid_t pid = -1;
    pid_t group = -1;  // the program's process group, killed when the test is done with it
    int status = -1;
    int input = -1;
    int input_left = -1;  // our copy of the input's read end, to see what was left
    int output = -1;
    int errors = -1;
    std::string terminal_name;  // the console's, where the program runs on a terminal
    bool terminal_input = false;  // whether the terminal is its input too
    std::filesystem::path program;  // the program's own file, whatever runs it
    std::string output_so_far;
    std::string errors_so_far;
    clock::time_point deadline = clock::now() + time_allowed;

    std::vector<output_file> files;  // read once the program is done

    // The bytes of input sent and not yet read: of a terminal's, whole lines only,
    // as a program reading a line wakes only for a whole one.
    int input_unread() const
    {
        int unread = 0;
        int fd = input_left;
        if (terminal_input)
            fd = ::open(terminal_name.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0 && ::ioctl(fd, FIONREAD, &unread) != 0)
            unread = 0;
        if (terminal_input && fd >= 0)
            ::close(fd);
        return unread;
    }

    // True once the program, or anything of its group, has been seen asleep on its
    // input with nothing there to read: nothing can wake it then but more input, which
    // the test is not sending. A program that has been sent a key, or whose input has
    // ended, is woken at once and is no longer asleep. Only a terminal hands a key over
    // a moment after it is sent, so the verdict also waits for a second to pass with
    // the program asleep all the while: long enough on a loaded machine, and only ever
    // spent by a program that fails its test anyway.
    bool seen_waiting()
    {
        const auto processes = processes_of(group);
        const bool waiting = std::any_of(processes.begin(), processes.end(), blocked_on_input) && input_unread() == 0;
        if (!waiting) {
            waiting_since.reset();
            return false;
        }
        if (!waiting_since)
            waiting_since = clock::now();
        return clock::now() - *waiting_since >= std::chrono::seconds(1);
    }
    std::optional<clock::time_point> waiting_since;

    // The processes of the group that run the program's own file: the program may run
    // under a wrapper, which is not asked. They are known by the file they run, not by
    // the name their link shows, which inside a chroot, for a program in a mount
    // namespace of its own, is not the test's name for it.
    std::vector<pid_t> program_processes() const
    {
        std::vector<pid_t> found = processes_of(group);
        std::erase_if(found, [this](pid_t one) {
            std::error_code unreadable;
            return !std::filesystem::equivalent("/proc/" + std::to_string(one) + "/exe", program, unreadable);
        });
        return found;
    }

    // True once the program has exited, with its status kept.
    bool exited()
    {
        if (pid < 0)
            return true;
        int raw = 0;
        if (::waitpid(pid, &raw, WNOHANG) != pid)
            return false;
        pid = -1;
        if (WIFEXITED(raw))
            status = WEXITSTATUS(raw);
        return true;
    }
};

program_run::program_run(const launch& how) : impl_(std::make_unique<impl>())
{
    const std::array<stream, 3> streams{in_working_directory(how, how.input), in_working_directory(how, how.output),
                                        in_working_directory(how, how.errors)};
    if (how.errors.is == via::terminal)
        throw std::runtime_error("the program's errors cannot share the terminal with its output");
    terminal_pair terminal_ends;
    const bool any_terminal =
        std::any_of(streams.begin(), streams.end(), [](const stream& one) { return one.is == via::terminal; });
    if (any_terminal)
        terminal_ends = make_terminal(how.console);
    std::array<stream_ends, 3> ends;
    std::array<int, 3> program_streams{};
    for (std::size_t number = 0; number < 3; ++number) {
        ends[number] = open_stream(streams[number], number == 0, terminal_ends);
        program_streams[number] = ends[number].program;
        if (streams[number].is == via::file && number > 0)
            impl_->files.emplace_back(streams[number], number == 1);
    }

    std::vector<std::string> words = how.wrapper;
    words.push_back(how.program.string());
    words.insert(words.end(), how.arguments.begin(), how.arguments.end());
    std::vector<char*> argv(words.size() + 1, nullptr);
    for (std::size_t at = 0; at < words.size(); ++at)
        argv[at] = words[at].data();

    const pid_t pid = ::fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (pid == 0)
        become_program(how, program_streams, argv);
    // Set on both sides, so that the group exists whichever runs first. A session of
    // its own makes the child the leader of a group of its own too.
    if (how.place == process_place::own_group)
        (void)::setpgid(pid, pid);

    impl_->pid = pid;
    impl_->group = pid;
    std::error_code unknown;
    impl_->program = std::filesystem::canonical(how.program, unknown);
    // The program's ends are closed here, but for the input pipe's, kept to see
    // what the program left of its input.
    for (std::size_t number = 1; number < 3; ++number)
        if (ends[number].program >= 0)
            ::close(ends[number].program);
    impl_->input = ends[0].ours;
    impl_->input_left = ends[0].program;
    if (how.input.is != via::pipe)
        close_fd(impl_->input_left);
    impl_->output = ends[1].ours;
    impl_->errors = ends[2].ours;
    if (!any_terminal)
        return;
    ::close(terminal_ends.console);
    impl_->terminal_name = terminal_ends.name;
    impl_->terminal_input = how.input.is == via::terminal;
    if (how.output.is == via::terminal)
        impl_->output = ::dup(terminal_ends.ours);
    if (impl_->terminal_input)
        impl_->input = ::dup(terminal_ends.ours);
    ::close(terminal_ends.ours);
}

program_run::~program_run()
{
    // The whole group, as the program may have left others behind it, or may be run
    // by a wrapper that is only one of the group.
    if (impl_->group > 0)
        (void)::kill(-impl_->group, SIGKILL);
    if (impl_->pid > 0)
        (void)::waitpid(impl_->pid, nullptr, 0);
    for (int* fd : {&impl_->input, &impl_->input_left, &impl_->output, &impl_->errors})
        close_fd(*fd);
}

std::string program_run::output_until(std::string_view text)
{
    while (impl_->output >= 0 && !impl_->output_so_far.ends_with(text)) {
        pollfd ready{impl_->output, POLLIN, 0};
        if (::poll(&ready, 1, milliseconds_left(impl_->deadline)) <= 0)
            break;
        drain(impl_->output, impl_->output_so_far);
    }
    return impl_->output_so_far;
}

void program_run::send(std::string_view input)
{
    // A program that has stopped reading must not take the test down with it.
    (void)::signal(SIGPIPE, SIG_IGN);
    while (!input.empty()) {
        const ssize_t put = ::write(impl_->input, input.data(), input.size());
        if (put <= 0)
            break;
        input.remove_prefix(static_cast<std::size_t>(put));
    }
}

bool program_run::running_after(std::chrono::milliseconds pause)
{
    std::this_thread::sleep_for(pause);
    return !impl_->exited();
}

std::chrono::milliseconds program_run::processor_time()
{
    // The user and system times, in clock ticks.
    std::istringstream fields = stat_fields(impl_->pid, 12);
    long long user = 0;
    long long system = 0;
    if (!(fields >> user >> system))
        throw std::runtime_error("cannot read the program's processor time");
    return std::chrono::milliseconds((user + system) * 1000 / ::sysconf(_SC_CLK_TCK));
}

long program_run::controlling_terminal()
{
    std::istringstream fields = stat_fields(impl_->pid, 5);
    long terminal = 0;
    if (!(fields >> terminal))
        throw std::runtime_error("cannot read the program's controlling terminal");
    return terminal;
}

void program_run::release_output()
{
    const int console = ::open(impl_->terminal_name.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (console < 0 || ::tcflow(console, TCOON) != 0)
        throw std::runtime_error("cannot let the terminal's output flow");
    ::close(console);
}

bool program_run::until_asleep()
{
    const auto asleep = [](pid_t pid) {
        std::string state;
        return stat_fields(pid) >> state && state == "S";
    };
    while (!impl_->exited() && clock::now() < impl_->deadline) {
        const std::vector<pid_t> processes = impl_->program_processes();
        if (std::any_of(processes.begin(), processes.end(), asleep))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

bool program_run::until_logged(const std::filesystem::path& log, std::string_view text, std::size_t times)
{
    while (count_of(read_proc(log.string()), text) < times) {
        if (impl_->exited() || clock::now() >= impl_->deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

void program_run::resume()
{
    const std::vector<pid_t> processes = impl_->program_processes();
    if (std::any_of(processes.begin(), processes.end(), [](pid_t pid) { return ::kill(pid, SIGCONT) != 0; }))
        throw std::runtime_error("cannot let the program go on");
}

bool program_run::holds_open(const std::filesystem::path& path)
{
    // By the file each descriptor reaches, not by the name its link shows, as above.
    std::error_code error;
    for (const pid_t pid : impl_->program_processes()) {
        const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
        for (std::filesystem::directory_iterator fd(fds, error), end; !error && fd != end; fd.increment(error)) {
            std::error_code unreadable;
            if (std::filesystem::equivalent(fd->path(), path, unreadable))
                return true;
        }
    }
    return false;
}

bool program_run::until_holding(const std::filesystem::path& path)
{
    while (!holds_open(path)) {
        if (impl_->exited() || clock::now() >= impl_->deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

void program_run::end_input() { close_fd(impl_->input); }

void program_run::move_to_background()
{
    if (::kill(impl_->pid, SIGUSR1) != 0)
        throw std::runtime_error("cannot ask for the program to be moved to the background");
}

outcome program_run::finish(bool ending_input)
{
    if (ending_input)
        end_input();

    outcome result;
    constexpr int look_every = 20;  // milliseconds
    while (impl_->output >= 0 || impl_->errors >= 0) {
        std::vector<pollfd> open;
        for (int fd : {impl_->output, impl_->errors})
            if (fd >= 0)
                open.push_back({fd, POLLIN, 0});
        const int left = milliseconds_left(impl_->deadline);
        const int events = ::poll(open.data(), open.size(), std::min(left, look_every));
        if (events < 0 || left == 0)
            break;
        if (events == 0) {
            if (impl_->seen_waiting()) {
                result.waited_for_input = true;
                break;
            }
            continue;
        }
        for (const pollfd& ready : open) {
            if (ready.revents == 0)
                continue;
            if (ready.fd == impl_->output)
                drain(impl_->output, impl_->output_so_far);
            else
                drain(impl_->errors, impl_->errors_so_far);
        }
    }

    while (!result.waited_for_input && !impl_->exited() && clock::now() < impl_->deadline) {
        if (impl_->seen_waiting())
            result.waited_for_input = true;
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    result.status = impl_->status;
    result.output = impl_->output_so_far;
    result.errors = impl_->errors_so_far;
    for (const auto& file : impl_->files)
        (file.is_output ? result.output : result.errors) = file.written();

    // Only now that the program is gone may its input stop blocking; before, it would
    // have seen the change too, as both ends share one open pipe. A terminal keeps
    // what was typed and not read until it is opened again, which hands it over a
    // whole line at a time.
    if (impl_->pid < 0 && impl_->terminal_input) {
        result.unread_input =
            read_to_end(::open(impl_->terminal_name.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    } else if (impl_->pid < 0 && impl_->input_left >= 0) {
        ::fcntl(impl_->input_left, F_SETFL, O_NONBLOCK);
        result.unread_input = read_to_end(std::exchange(impl_->input_left, -1));
    }
    return result;
}

}  // namespace quillmarsh::test
