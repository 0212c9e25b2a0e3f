#include "map_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quillmarsh {

std::variant<map_file, map_refusal> open_map(const char* path, map_access access)
{
    // Without O_NONBLOCK, opening a FIFO waits for a program at its other end. A plain
    // file takes no notice of the flag, so it stays. A terminal in the map's place
    // must not become the program's own, and no program started later inherits it.
    const int mode = access == map_access::update ? O_RDWR : O_RDONLY;
    const int fd = ::open(path, mode | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return map_refusal::cannot_open;

    // A folder opens for reading, where Windows refuses it, and where it cannot be
    // opened for writing either: it is no map on any of them.
    struct stat found {};
    const bool described = ::fstat(fd, &found) == 0;
    if (!described || !S_ISREG(found.st_mode)) {
        (void)::close(fd);
        return described && S_ISDIR(found.st_mode) ? map_refusal::cannot_open : map_refusal::not_a_plain_file;
    }

    std::FILE* file = ::fdopen(fd, access == map_access::update ? "r+b" : "rb");
    if (file == nullptr) {
        (void)::close(fd);
        return map_refusal::cannot_open;
    }
    return map_file(file);
}

bool map_file::sync() { return ::fdatasync(::fileno(file_)) == 0; }

}  // namespace quillmarsh
