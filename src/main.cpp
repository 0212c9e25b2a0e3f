// Flips the anti-fence-jump switch in the map in the working directory, says which
// way it went, and waits for Enter so that a double-clicked console stays readable.

#include "fence_jump_record.hpp"
#include "map_file.hpp"
#include "texts.hpp"

#include <cstdio>
#include <string_view>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

// What was found of the standard streams at the start.
struct standard_streams {
    bool held = true;          // descriptors 0, 1 and 2 are open, and none of them is the map
    bool output_shown = true;  // standard output goes where what is printed can be seen
};

#ifdef _WIN32

// Puts the null device on C runtime descriptor `fd`. False if it cannot be had, and
// `fd` is then left closed: no output at all is better than output into the map.
bool put_null_device_on(int fd)
{
    const int null = ::_open("NUL", _O_RDWR);
    const bool moved = null >= 0 && ::_dup2(null, fd) == 0;
    if (null >= 0)
        (void)::_close(null);
    if (!moved)
        (void)::_close(fd);
    return moved;
}

// Tells a file on disk from every other by its volume and its index there. False for
// what is no such file: a console, a pipe, a missing handle.
bool identify(HANDLE handle, BY_HANDLE_FILE_INFORMATION& file)
{
    return handle != nullptr && handle != INVALID_HANDLE_VALUE && ::GetFileInformationByHandle(handle, &file) != 0;
}

// True if descriptor `fd` is the map file itself, under whatever name it was opened.
bool is_the_map(int fd, const BY_HANDLE_FILE_INFORMATION& map)
{
    BY_HANDLE_FILE_INFORMATION file{};
    return identify(reinterpret_cast<HANDLE>(::_get_osfhandle(fd)), file) &&
           file.dwVolumeSerialNumber == map.dwVolumeSerialNumber && file.nFileIndexHigh == map.nFileIndexHigh &&
           file.nFileIndexLow == map.nFileIndexLow;
}

#else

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

// True if descriptor `fd` is the map file itself, under whatever name it was opened.
bool is_the_map(int fd, const struct stat& map)
{
    struct stat file {};
    return ::fstat(fd, &file) == 0 && file.st_dev == map.st_dev && file.st_ino == map.st_ino;
}

#endif

// Makes sure that descriptors 0, 1 and 2 are open and that neither output is the map,
// putting the null device where one is closed or is the map. A file opened while one
// of them is closed would take its number, and what the program prints would go into
// the map; so it would with the output sent to the map by the shell (">>" or "1<>").
// The Windows C runtime never hands out those numbers to files, so there only the
// second matters.
standard_streams hold_standard_streams()
{
    using quillmarsh::map_file_name;
    standard_streams found;
#ifdef _WIN32
    BY_HANDLE_FILE_INFORMATION map{};
    const HANDLE look = ::CreateFileA(map_file_name, FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    const bool map_found = identify(look, map);
    if (look != INVALID_HANDLE_VALUE)
        (void)::CloseHandle(look);
#else
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        if (fd == 1)
            found.output_shown = false;
        if (!put_null_device_on(fd))
            found.held = false;
    }
    struct stat map {};
    const bool map_found = ::stat(map_file_name, &map) == 0;
#endif
    for (int fd = 1; fd <= 2 && map_found; ++fd) {
        if (!is_the_map(fd, map))
            continue;
        if (fd == 1)
            found.output_shown = false;
        if (!put_null_device_on(fd))
            found.held = false;
    }
    return found;
}

// A reader that has gone away, and a file-size limit below the flag byte, are failed
// output like a full disk: the run goes on and says so, instead of being killed.
void ignore_signals()
{
#ifndef _WIN32
    (void)std::signal(SIGPIPE, SIG_IGN);
    (void)std::signal(SIGXFSZ, SIG_IGN);
#endif
}

// Prints a text and pushes it out before the run goes on; false if it did not get out.
bool say(std::string_view text)
{
    return std::fwrite(text.data(), 1, text.size(), stdout) == text.size() && std::fflush(stdout) == 0;
}

// After a failed read of standard input: true if more input may still come, once it
// has waited for it. A console that another program left non-blocking reports that
// nothing is there yet, which is not the end of input.
bool input_may_follow()
{
#ifdef _WIN32
    return false;
#else
    if (errno == EINTR)
        return true;
    if (errno != EAGAIN && errno != EWOULDBLOCK)
        return false;
    pollfd input{0, POLLIN, 0};
    return ::poll(&input, 1, -1) >= 0 || errno == EINTR;
#endif
}

// Waits for the first character other than a zero byte, or the end of input. Standard
// input is unbuffered so that the rest of the line stays unread.
void wait_for_key()
{
    (void)std::setvbuf(stdin, nullptr, _IONBF, 0);
    for (;;) {
        const int key = std::getchar();
        if (key > 0)
            return;
        if (key == EOF) {
            if (std::ferror(stdin) == 0 || !input_may_follow())
                return;
            std::clearerr(stdin);
        }
    }
}

}  // namespace

int main()
{
    using namespace quillmarsh;

    // Before anything is printed or any file opened, so that the map can neither
    // become a console stream nor be one. If that cannot be made sure of, the map is
    // left alone.
    const standard_streams streams = hold_standard_streams();
    ignore_signals();

    // Each text is pushed out as soon as it is printed, so a buffer would only add
    // the work of setting it up. Should this fail, say() still flushes each text.
    (void)std::setvbuf(stdout, nullptr, _IONBF, 0);
    say(texts::banner);

    std::FILE* map = streams.held ? std::fopen(map_file_name, map_open_mode) : nullptr;
    if (map == nullptr) {
        say(texts::open_failed);
    } else {
        // Unbuffered, the reads fetch the record's 30 bytes and nothing around them,
        // where a buffer would pull in a whole block of the map. A buffered map works
        // too, as the write is flushed and checked either way.
        (void)std::setvbuf(map, nullptr, _IONBF, 0);
        map_file stream(map);
        // Closed before the message, since a failed close can still undo a success.
        say(texts::outcome(toggle_and_close(stream)));
    }

    // Nobody can have been asked to press Enter if the prompt did not get out, or if
    // it only went to the null device in place of a closed output or the map.
    if (say(texts::exit_prompt) && streams.output_shown)
        wait_for_key();
    return 0;
}
