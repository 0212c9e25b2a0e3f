#include "console.hpp"

#include "fence_jump_record.hpp"

#include <cstdint>
#include <cstdio>

#include <fcntl.h>
#include <io.h>
#include <windows.h>

namespace quillmarsh::console {

namespace {

// What is known of the map before anything is printed: that it is not there, which
// file it is, or nothing at all, when the system would not say.
struct map_identity {
    enum { absent, known, unknown } found = absent;
    BY_HANDLE_FILE_INFORMATION file{};

    std::uint64_t size() const { return (std::uint64_t{file.nFileSizeHigh} << 32) | file.nFileSizeLow; }
};

map_identity identify_map()
{
    map_identity map;
    // Reading the attributes needs no share of the file, so a server that holds the
    // map open does not stand in the way.
    const HANDLE look = ::CreateFileA(map_file_name, FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (look == INVALID_HANDLE_VALUE) {
        const DWORD error = ::GetLastError();
        if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND)
            map.found = map_identity::unknown;
        return map;
    }
    map.found = ::GetFileInformationByHandle(look, &map.file) != 0 ? map_identity::known : map_identity::unknown;
    (void)::CloseHandle(look);
    return map;
}

// True if C runtime descriptor `fd` is the map file under whatever name it was
// opened, or may be. A file is known by its volume and its index there. A file whose
// identity cannot be read, as happens under Wine with a handle from a Linux shell, is
// the map if it is exactly as long: it can only be the map or a copy of it, and
// neither should get text. A log file of any other length still gets the output.
bool may_be_the_map(int fd, const map_identity& map)
{
    const auto handle = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
    if (map.found == map_identity::absent || handle == nullptr || handle == INVALID_HANDLE_VALUE)
        return false;
    const DWORD type = ::GetFileType(handle);
    if (type == FILE_TYPE_CHAR || type == FILE_TYPE_PIPE)
        return false;
    if (map.found == map_identity::unknown)
        return true;
    BY_HANDLE_FILE_INFORMATION file{};
    if (::GetFileInformationByHandle(handle, &file) != 0)
        return file.dwVolumeSerialNumber == map.file.dwVolumeSerialNumber &&
               file.nFileIndexHigh == map.file.nFileIndexHigh && file.nFileIndexLow == map.file.nFileIndexLow;
    FILE_STANDARD_INFO standard{};
    if (::GetFileInformationByHandleEx(handle, FileStandardInfo, &standard, sizeof standard) != 0)
        return static_cast<std::uint64_t>(standard.EndOfFile.QuadPart) == map.size();
    return true;
}

// Puts the null device on descriptor `fd`. False if it cannot be had, and `fd` is
// then left closed: no output at all is better than output into the map.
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

}  // namespace

// The C runtime never hands out the numbers of the standard streams to files, so
// only an output that is the map matters here.
standard_streams hold_standard_streams()
{
    standard_streams found;
    const map_identity map = identify_map();
    if (map.found == map_identity::unknown)
        found.map_may_be_opened = false;
    for (int fd = 1; fd <= 2; ++fd) {
        if (!may_be_the_map(fd, map))
            continue;
        if (fd == 1)
            found.output_shown = false;
        if (!put_null_device_on(fd))
            found.map_may_be_opened = false;
    }
    // Each text is pushed out as soon as it is said, so a buffer would only add the
    // work of setting it up. Should this fail, say() still flushes each text.
    (void)std::setvbuf(stdout, nullptr, _IONBF, 0);
    return found;
}

void ignore_signals() {}

bool say(std::string_view text)
{
    return std::fwrite(text.data(), 1, text.size(), stdout) == text.size() && std::fflush(stdout) == 0;
}

void wait_for_key()
{
    (void)std::setvbuf(stdin, nullptr, _IONBF, 0);
    int key = 0;
    do
        key = std::getchar();
    while (key == 0);
}

}  // namespace quillmarsh::console
