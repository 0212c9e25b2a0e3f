#include "map_file.hpp"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

namespace quillmarsh {

std::variant<map_file, map_refusal> open_map(const char* path, map_access access)
{
    // The toggle shares the map as the C runtime's own open would: others may read
    // and write it, as nothing locks it. A look shares it in every way, so that a
    // server, an editor or a copy in progress that holds it open, even one that may
    // delete or rename it, does not stand in the way. A folder does not open here.
    // Neither program starts another, so whether a handle could be inherited does
    // not matter.
    const bool update = access == map_access::update;
    const DWORD rights = update ? GENERIC_READ | GENERIC_WRITE : GENERIC_READ;
    const DWORD sharing = update ? FILE_SHARE_READ | FILE_SHARE_WRITE
                                 : FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    const HANDLE handle =
        ::CreateFileA(path, rights, sharing, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return map_refusal::cannot_open;
    if (::GetFileType(handle) != FILE_TYPE_DISK) {
        (void)::CloseHandle(handle);
        return map_refusal::not_a_plain_file;
    }

    const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle), update ? _O_BINARY : _O_RDONLY | _O_BINARY);
    if (fd < 0) {
        (void)::CloseHandle(handle);
        return map_refusal::cannot_open;
    }
    std::FILE* file = ::_fdopen(fd, update ? "r+b" : "rb");
    if (file == nullptr) {
        (void)::_close(fd);
        return map_refusal::cannot_open;
    }
    return map_file(file);
}

bool map_file::sync() { return ::_commit(::_fileno(file_)) == 0; }

}  // namespace quillmarsh
