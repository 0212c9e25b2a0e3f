#include "console_platform.hpp"

#include <cerrno>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace quillmarsh::console {

namespace platform {

bool is_closed(int stream) { return ::fcntl(stream, F_GETFD) == -1 && errno == EBADF; }

bool is_console(int stream) { return ::isatty(stream) == 1; }

bool is_file_or_device(int stream)
{
    struct stat file {};
    return ::fstat(stream, &file) == 0 && !S_ISFIFO(file.st_mode) && !S_ISSOCK(file.st_mode) && !is_console(stream);
}

// A terminal that is not the program's controlling one has no say over it, and tells
// no group.
bool in_background(int stream)
{
    const pid_t foreground = ::tcgetpgrp(stream);
    return foreground > 0 && foreground != ::getpgrp();
}

file_identity identify_output(int stream) { return identity_of_open(stream); }

bool put_null_device_on(int stream, std::string& why_not)
{
    // A closed `stream` is the lowest free number by now, so the null device lands
    // right on it; an open one, such as the map, is replaced.
    const int null = ::open("/dev/null", O_RDWR);
    bool moved = null == stream;
    if (!moved && null >= 0) {
        moved = ::dup2(null, stream) == stream;
        (void)::close(null);
    }
    if (!moved) {
        // Nothing else runs in this program while it asks, as for the map's reasons.
        why_not = std::strerror(errno);  // NOLINT(concurrency-mt-unsafe)
        (void)::close(stream);
    }
    return moved;
}

void ignore_signals()
{
    (void)std::signal(SIGPIPE, SIG_IGN);
    (void)std::signal(SIGXFSZ, SIG_IGN);
}

namespace {

// Waits, idle, until descriptor `fd` may be ready for `events`; false if it never
// will be. A signal can cut the wait short, and then the caller simply tries again, as
// it does where the system says EAGAIN, as some do for a passing shortage of
// resources. Linux reports a shortage of memory as ENOMEM, which ends the wait like
// any other failure. A descriptor that has hung up, failed or is not open will never
// be ready.
bool wait_until_ready(int fd, short events)
{
    pollfd ready{fd, events, 0};
    if (::poll(&ready, 1, -1) < 0)
        return errno == EINTR || errno == EAGAIN;
    return (ready.revents & (POLLHUP | POLLERR | POLLNVAL)) == 0;
}

// True for a terminal that is not in canonical mode, where a read can return at once
// with nothing (a raw terminal with no minimum read), which is not the end of input.
bool raw_terminal(int fd)
{
    termios settings{};
    return ::tcgetattr(fd, &settings) == 0 && (settings.c_lflag & ICANON) == 0;
}

// Does nothing: being there, it makes a read or a wait that a stop and a continue cut
// short return, rather than start again, so that the wait can ask where the run now
// stands.
extern "C" void on_continue(int) {}

}  // namespace

bool put(int stream, std::string_view text)
{
    // A console that another program left non-blocking, with its output held
    // (Ctrl-S), takes nothing for now; the text waits for it, idle, and goes on
    // from where it stopped.
    while (!text.empty()) {
        const ssize_t written = ::write(stream, text.data(), text.size());
        if (written > 0) {
            text.remove_prefix(static_cast<std::size_t>(written));
            continue;
        }
        const bool interrupted = written < 0 && errno == EINTR;
        const bool not_ready = written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
        // An error, or a write that took nothing, is output that failed.
        if (!interrupted && !not_ready)
            return false;
        if (not_ready && !wait_until_ready(stream, POLLOUT))
            return false;
    }
    return true;
}

bool parent_is_explorer() { return false; }

bool is_own_help_mark(std::string_view) { return false; }

bool words_in_any_case() { return false; }

void await_key()
{
    // A run stopped at its prompt (Ctrl-Z) and sent on in the background (bg) would
    // be stopped again by the terminal at its next read: it ends there instead, as it
    // would have begun. Only a terminal stops a run that reads it.
    const bool at_terminal = is_console(standard_input);
    if (at_terminal) {
        struct sigaction continued {};
        continued.sa_handler = on_continue;
        (void)::sigaction(SIGCONT, &continued, nullptr);
    }

    // Each read takes one byte, so that the rest of the line stays unread. Reading
    // comes first: a raw terminal that wants several bytes before it reports input
    // still hands over one byte to a read of one. The wait in between is only for a
    // console that has nothing yet, where it keeps the processor idle. Whenever the
    // run was woken or cut short, it asks again whether it is in the background.
    for (bool woken = false;; woken = true) {
        if (woken && at_terminal && in_background(standard_input))
            return;
        char key = 0;
        const ssize_t got = ::read(standard_input, &key, 1);
        if (got > 0) {
            if (key == 0)
                continue;
            // What else was typed, the rest of the line most of all, would otherwise
            // go to the shell once the program has ended, and run as a command.
            if (at_terminal)
                (void)::tcflush(standard_input, TCIFLUSH);
            return;
        }
        if (got < 0 && errno == EINTR)
            continue;
        const bool nothing_yet =
            got < 0 ? errno == EAGAIN || errno == EWOULDBLOCK : at_terminal && raw_terminal(standard_input);
        if (!nothing_yet)
            return;  // the end of input, or input that failed
        if (!wait_until_ready(standard_input, POLLIN))
            return;
    }
}

}  // namespace platform

}  // namespace quillmarsh::console
