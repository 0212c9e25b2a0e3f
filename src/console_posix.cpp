#include "console.hpp"

#include "fence_jump_record.hpp"

#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quillmarsh::console {

namespace {

// What is known of the map before anything is printed: that it is not there, which
// file it is, or nothing at all, when the system would not say.
struct map_identity {
    enum { absent, known, unknown } found = absent;
    struct stat file {};
};

map_identity identify_map()
{
    map_identity map;
    if (::stat(map_file_name, &map.file) == 0)
        map.found = map_identity::known;
    else if (errno != ENOENT)
        map.found = map_identity::unknown;
    return map;
}

// True if descriptor `fd` is the map file under whatever name it was opened, or may
// be: a stream that cannot be told apart from the map is taken for it. A file is
// known by its device and inode.
bool may_be_the_map(int fd, const map_identity& map)
{
    if (map.found == map_identity::absent)
        return false;
    struct stat file {};
    if (::fstat(fd, &file) != 0)
        return true;
    if (map.found == map_identity::unknown)
        return S_ISREG(file.st_mode);
    return file.st_dev == map.file.st_dev && file.st_ino == map.file.st_ino;
}

// Puts the null device on descriptor `fd`. False if it cannot be had, and `fd` is
// then left closed: no output at all is better than output into the map.
bool put_null_device_on(int fd)
{
    // A closed `fd` is the lowest free number by now, so the null device lands right
    // on it; an open one, such as the map, is replaced.
    const int null = ::open("/dev/null", O_RDWR);
    bool moved = null == fd;
    if (!moved && null >= 0) {
        moved = ::dup2(null, fd) == fd;
        (void)::close(null);
    }
    if (!moved)
        (void)::close(fd);
    return moved;
}

enum class wait_result { ready, cut_short, failed };

// Waits, idle, until descriptor `fd` is ready for `events`. A signal or a shortage
// of memory in the system can cut the wait short, and then it is to be tried again.
wait_result wait_until_ready(int fd, short events)
{
    pollfd ready{fd, events, 0};
    if (::poll(&ready, 1, -1) >= 0)
        return wait_result::ready;
    return errno == EINTR || errno == EAGAIN ? wait_result::cut_short : wait_result::failed;
}

}  // namespace

standard_streams hold_standard_streams()
{
    standard_streams found;
    const auto put_null_device_in_place_of = [&found](int fd) {
        if (fd == STDOUT_FILENO)
            found.output_shown = false;
        if (!put_null_device_on(fd))
            found.map_may_be_opened = false;
    };

    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd)
        if (::fcntl(fd, F_GETFD) == -1 && errno == EBADF)
            put_null_device_in_place_of(fd);

    // A map that the system will not describe is left alone, and so is every
    // file it might be.
    const map_identity map = identify_map();
    if (map.found == map_identity::unknown)
        found.map_may_be_opened = false;
    for (int fd = STDOUT_FILENO; fd <= STDERR_FILENO; ++fd)
        if (may_be_the_map(fd, map))
            put_null_device_in_place_of(fd);
    return found;
}

void ignore_signals()
{
    (void)std::signal(SIGPIPE, SIG_IGN);
    (void)std::signal(SIGXFSZ, SIG_IGN);
}

bool say(std::string_view text)
{
    // A console that another program left non-blocking, with its output held
    // (Ctrl-S), takes nothing for now; the text waits for it, idle, and goes on
    // from where it stopped.
    while (!text.empty()) {
        const ssize_t put = ::write(STDOUT_FILENO, text.data(), text.size());
        if (put > 0) {
            text.remove_prefix(static_cast<std::size_t>(put));
            continue;
        }
        const bool interrupted = put < 0 && errno == EINTR;
        const bool not_ready = put < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
        // An error, or a write that took nothing, is output that failed.
        if (!interrupted && !not_ready)
            return false;
        if (not_ready && wait_until_ready(STDOUT_FILENO, POLLOUT) == wait_result::failed)
            return false;
    }
    return true;
}

void wait_for_key()
{
    // Waiting comes before each read, so that neither a non-blocking console nor a
    // raw terminal that returns at once with nothing can be taken for the end of
    // input. Each read takes one byte, so that the rest of the line stays unread.
    for (;;) {
        const wait_result waited = wait_until_ready(STDIN_FILENO, POLLIN);
        if (waited == wait_result::failed)
            return;
        if (waited == wait_result::cut_short)
            continue;
        char key = 0;
        const ssize_t got = ::read(STDIN_FILENO, &key, 1);
        if (got > 0 && key != 0)
            return;
        if (got == 0 || (got < 0 && errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK))
            return;
    }
}

}  // namespace quillmarsh::console
