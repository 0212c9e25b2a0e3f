#include "console.hpp"

#include "console_platform.hpp"
#include "fence_jump_record.hpp"

#include <cstdint>
#include <cstdio>

#include <fcntl.h>
#include <io.h>
#include <windows.h>

namespace quillmarsh::console {

namespace platform {

namespace {

std::uint64_t joined(DWORD high, DWORD low) { return (std::uint64_t{high} << 32) | low; }

// A file is known by its index on its volume, whatever the volume's serial: Wine
// derives the serial from the drive letter that a path falls under, so one file seen
// through two drive letters has two serials. On Windows a file's index is unique on
// its volume, and a false match costs only the output.
file_id id_of(const BY_HANDLE_FILE_INFORMATION& file) { return {0, joined(file.nFileIndexHigh, file.nFileIndexLow)}; }

}  // namespace

// The C runtime never hands out the numbers of the standard streams to files, so
// only an output that is the map matters here.
bool is_closed(int) { return false; }

// Only a console has a console mode: the null device is a character device too, but
// has none.
bool is_console(int stream)
{
    DWORD mode = 0;
    return ::GetConsoleMode(reinterpret_cast<HANDLE>(::_get_osfhandle(stream)), &mode) != 0;
}

map_identity identify_map()
{
    map_identity map;
    // Reading the attributes needs no share of the file, so a server that holds the
    // map open does not stand in the way.
    const HANDLE look = ::CreateFileA(map_file_name, FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (look == INVALID_HANDLE_VALUE) {
        // A name that cannot lead to a file at all (through something that is not a
        // folder, round a loop of links, or too long) is no map either.
        switch (::GetLastError()) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_DIRECTORY:
        case ERROR_CANT_RESOLVE_FILENAME:
        case ERROR_FILENAME_EXCED_RANGE:
            break;
        default:
            map.found = map_identity::lookup::unknown;
        }
        return map;
    }
    // Something other than a file on a disk, as Wine shows a Linux FIFO, holds no map
    // for the output to harm.
    if (::GetFileType(look) != FILE_TYPE_DISK) {
        (void)::CloseHandle(look);
        return map;
    }
    BY_HANDLE_FILE_INFORMATION file{};
    if (::GetFileInformationByHandle(look, &file) != 0) {
        map.found = map_identity::lookup::known;
        map.id = id_of(file);
        map.size = joined(file.nFileSizeHigh, file.nFileSizeLow);
    } else {
        map.found = map_identity::lookup::unknown;
    }
    (void)::CloseHandle(look);
    return map;
}

// Under Wine, a handle that a Linux shell redirected may tell its size but not its
// identity.
output_identity identify_output(int stream)
{
    output_identity output;
    const auto handle = reinterpret_cast<HANDLE>(::_get_osfhandle(stream));
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) {
        output.may_be_a_file = false;
        return output;
    }
    const DWORD type = ::GetFileType(handle);
    output.may_be_a_file = type != FILE_TYPE_CHAR && type != FILE_TYPE_PIPE;
    BY_HANDLE_FILE_INFORMATION file{};
    FILE_STANDARD_INFO standard{};
    if (::GetFileInformationByHandle(handle, &file) != 0)
        output.id = id_of(file);
    else if (::GetFileInformationByHandleEx(handle, FileStandardInfo, &standard, sizeof standard) != 0)
        output.size = static_cast<std::uint64_t>(standard.EndOfFile.QuadPart);
    return output;
}

bool put_null_device_on(int stream)
{
    const int null = ::_open("NUL", _O_RDWR);
    const bool moved = null >= 0 && ::_dup2(null, stream) == 0;
    if (null >= 0)
        (void)::_close(null);
    if (!moved)
        (void)::_close(stream);
    return moved;
}

// Each text is pushed out as soon as it is said, so a buffer would only add the
// work of setting it up. Should this fail, say() still flushes each text.
void streams_held() { (void)std::setvbuf(stdout, nullptr, _IONBF, 0); }

}  // namespace platform

void ignore_signals() {}

namespace {

bool put(std::FILE* stream, std::string_view text)
{
    return std::fwrite(text.data(), 1, text.size(), stream) == text.size() && std::fflush(stream) == 0;
}

}  // namespace

bool say(std::string_view text) { return put(stdout, text); }

bool say_to_errors(std::string_view text) { return put(stderr, text); }

void wait_for_key()
{
    (void)std::setvbuf(stdin, nullptr, _IONBF, 0);
    int key = 0;
    do
        key = std::getchar();
    while (key == 0);

    // At a console, what else was typed would otherwise go to cmd.exe once the
    // program has ended, and run as a command. A console hands a line over only once
    // Enter has ended it, and keeps the rest of it for the next read, out of reach of
    // a flush of its input: that rest is read here and dropped, which cannot wait,
    // as the line is already complete. Whatever was typed after it is flushed.
    const auto input = reinterpret_cast<HANDLE>(::_get_osfhandle(0));
    DWORD mode = 0;
    if (key == EOF || ::GetConsoleMode(input, &mode) == 0)
        return;
    if ((mode & ENABLE_LINE_INPUT) != 0)
        while (key != '\n' && key != EOF)
            key = std::getchar();
    (void)::FlushConsoleInputBuffer(input);
}

}  // namespace quillmarsh::console
