#include "map_file.hpp"

#include <sys/stat.h>
#include <unistd.h>

namespace quillmarsh {

std::FILE* open_map(const char* path, map_access access)
{
    // "r" never creates or truncates, and "e" adds close-on-exec.
    std::FILE* file = std::fopen(path, access == map_access::update ? "r+be" : "rbe");
    // A folder opens for reading here, where Windows refuses it, and where it cannot
    // be opened for writing either; it is no map on any of them.
    struct stat found {};
    if (file != nullptr && access == map_access::read_only &&
        (::fstat(::fileno(file), &found) != 0 || S_ISDIR(found.st_mode))) {
        (void)std::fclose(file);
        return nullptr;
    }
    return file;
}

bool map_file::sync() { return ::fdatasync(::fileno(file_)) == 0; }

}  // namespace quillmarsh
