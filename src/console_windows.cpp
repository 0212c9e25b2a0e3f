#include "console.hpp"

#include "console_platform.hpp"
#include "fence_jump_record.hpp"

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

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
        map.is = map_identity::kind::other;
        return map;
    }
    BY_HANDLE_FILE_INFORMATION file{};
    if (::GetFileInformationByHandle(look, &file) != 0) {
        map.found = map_identity::lookup::known;
        map.id = id_of(file);
        map.size = joined(file.nFileSizeHigh, file.nFileSizeLow);
        map.is = (file.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? map_identity::kind::folder
                                                                          : map_identity::kind::plain_file;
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

// Windows has no signal for a reader that has gone away or for a file-size limit.
void ignore_signals() {}

}  // namespace platform

namespace {

bool put(std::FILE* stream, std::string_view text)
{
    return std::fwrite(text.data(), 1, text.size(), stream) == text.size() && std::fflush(stream) == 0;
}

}  // namespace

bool asks_for_help(std::string_view argument) { return argument == "--help" || argument == "/?"; }

bool say(std::string_view text) { return put(stdout, text); }

bool say_to_errors(std::string_view text) { return put(stderr, text); }

void wait_for_key()
{
    const auto input = reinterpret_cast<HANDLE>(::_get_osfhandle(0));
    DWORD mode = 0;
    if (::GetConsoleMode(input, &mode) != 0 && (mode & ENABLE_LINE_INPUT) != 0) {
        // A console in line mode hands a line over only once Enter has ended it, and
        // keeps the rest of it for the next read, out of reach of a flush of its input:
        // whatever was typed there would go to cmd.exe once the program has ended, and
        // run as a command. So the wait reads the whole line, to the CR LF that Enter
        // put at its end (a line feed typed with Ctrl-J, or a ^Z, inside it is only
        // more of the line), which cannot wait, as the line is already complete, and
        // drops it; whatever was typed after it is flushed.
        const std::string_view enter = (mode & ENABLE_PROCESSED_INPUT) != 0 ? "\r\n" : "\r";
        std::string line;
        char chunk[256];
        DWORD got = 0;
        while (!line.ends_with(enter) && ::ReadConsoleA(input, chunk, sizeof chunk, &got, nullptr) != 0 && got > 0)
            line.append(chunk, got);
        (void)::FlushConsoleInputBuffer(input);
        return;
    }

    (void)std::setvbuf(stdin, nullptr, _IONBF, 0);
    int key = 0;
    do
        key = std::getchar();
    while (key == 0);
    // A console that hands over each key as it comes has nothing of the line kept
    // back, so a flush drops whatever else was typed. Input from a pipe or a file is
    // left as it is.
    if (key != EOF && ::GetConsoleMode(input, &mode) != 0)
        (void)::FlushConsoleInputBuffer(input);
}

}  // namespace quillmarsh::console
