#include "map_file.hpp"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

namespace quillmarsh {

std::FILE* open_map(const char* path, map_access access)
{
    // Neither program starts another, so whether a handle could be inherited does
    // not matter here.
    if (access == map_access::update)
        return std::fopen(path, "r+b");

    // A look shares the map in every way, so that a server, an editor or a copy in
    // progress that holds it open, even one that may delete or rename it, does not
    // stand in the way.
    const HANDLE handle = ::CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                        nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return nullptr;
    const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDONLY | _O_BINARY);
    if (fd < 0) {
        (void)::CloseHandle(handle);
        return nullptr;
    }
    std::FILE* file = ::_fdopen(fd, "rb");
    if (file == nullptr)
        (void)::_close(fd);
    return file;
}

bool map_file::sync() { return ::_commit(::_fileno(file_)) == 0; }

}  // namespace quillmarsh
