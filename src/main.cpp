// Flips the anti-fence-jump switch in the map in the working directory, says which
// way it went, and waits for Enter so that a double-clicked console stays readable.

#include "fence_jump_record.hpp"
#include "map_file.hpp"
#include "texts.hpp"

#include <cstdio>
#include <string_view>

#ifndef _WIN32
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

// What was found of the standard streams at the start.
struct standard_streams {
    bool held = true;         // descriptors 0, 1 and 2 are all open now
    bool output_open = true;  // standard output was open, so what is printed can be seen
};

// Makes sure that descriptors 0, 1 and 2 are open, putting the null device on any
// that is closed. A file opened while one of them is closed would take its number,
// and what the program prints would go into the map. The Windows C runtime never
// hands out those numbers to files, so it needs nothing.
standard_streams hold_standard_streams_open()
{
    standard_streams found;
#ifndef _WIN32
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        if (fd == 1)
            found.output_open = false;
        // The lowest free number is taken, and every lower one is open by now.
        const int null = ::open("/dev/null", O_RDWR);
        if (null != fd) {
            if (null >= 0)
                (void)::close(null);
            found.held = false;
        }
    }
#endif
    return found;
}

// A reader that has gone away is a failed output like a full disk: the run goes on
// and does not wait, instead of being killed halfway.
void survive_vanished_reader()
{
#ifndef _WIN32
    (void)std::signal(SIGPIPE, SIG_IGN);
#endif
}

// Prints a text and pushes it out before the run goes on; false if it did not get out.
bool say(std::string_view text)
{
    return std::fwrite(text.data(), 1, text.size(), stdout) == text.size() && std::fflush(stdout) == 0;
}

// Waits for the first character other than a zero byte, or the end of input. Standard
// input is unbuffered so that the rest of the line stays unread.
void wait_for_key()
{
    (void)std::setvbuf(stdin, nullptr, _IONBF, 0);
    int key = 0;
    do
        key = std::getchar();
    while (key == 0);
}

}  // namespace

int main()
{
    using namespace quillmarsh;

    // Before any file is opened, so that the map cannot become a console stream. If
    // that cannot be made sure of, the map is left alone.
    const standard_streams streams = hold_standard_streams_open();
    survive_vanished_reader();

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
    // it only went to the null device in place of a closed output.
    if (say(texts::exit_prompt) && streams.output_open)
        wait_for_key();
    return 0;
}
