#include "console_platform.hpp"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string>
#include <string_view>

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <tlhelp32.h>

namespace quillmarsh::console {

namespace platform {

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

// A disk file, or a character device with no console mode, such as NUL.
bool is_file_or_device(int stream)
{
    const DWORD type = ::GetFileType(reinterpret_cast<HANDLE>(::_get_osfhandle(stream)));
    return type == FILE_TYPE_DISK || (type == FILE_TYPE_CHAR && !is_console(stream));
}

// A console belongs to the programs attached to it, and any of them may read it.
bool in_background(int) { return false; }

file_identity identify_output(int stream) { return identity_of_open(::_get_osfhandle(stream)); }

bool put_null_device_on(int stream, std::string& why_not)
{
    const int null = ::_open("NUL", _O_RDWR);
    const bool moved = null >= 0 && ::_dup2(null, stream) == 0;
    if (!moved)
        why_not = std::strerror(errno);  // NOLINT(concurrency-mt-unsafe): nothing else runs meanwhile
    if (null >= 0)
        (void)::_close(null);
    if (!moved)
        (void)::_close(stream);
    return moved;
}

// Windows has no signal for a reader that has gone away or for a file-size limit.
void ignore_signals() {}

namespace {

// `text`, which is UTF-8, in UTF-16.
std::wstring wide(std::string_view text)
{
    if (text.empty())
        return {};
    const int size = static_cast<int>(text.size());
    std::wstring converted(static_cast<std::size_t>(::MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0)),
                           L'\0');
    (void)::MultiByteToWideChar(CP_UTF8, 0, text.data(), size, converted.data(), static_cast<int>(converted.size()));
    return converted;
}

// `text`, which is UTF-8, in the ANSI code page, which Windows programs that read a
// file or a pipe take text in; what it cannot hold becomes a question mark.
std::string in_ansi_code_page(std::string_view text)
{
    const std::wstring converted = wide(text);
    if (converted.empty())
        return {};
    const int size = static_cast<int>(converted.size());
    std::string bytes(static_cast<std::size_t>(
                          ::WideCharToMultiByte(CP_ACP, 0, converted.data(), size, nullptr, 0, nullptr, nullptr)),
                      '\0');
    (void)::WideCharToMultiByte(CP_ACP, 0, converted.data(), size, bytes.data(), static_cast<int>(bytes.size()),
                                nullptr, nullptr);
    return bytes;
}

// Writes `text` whole to the console `handle` in UTF-16, as the console shows every
// letter whatever its code page, with CR LF line ends, as the C runtime's text mode
// writes them elsewhere.
bool write_to_console(HANDLE handle, std::string_view text)
{
    std::wstring lines;
    for (const wchar_t c : wide(text)) {
        if (c == L'\n')
            lines += L'\r';
        lines += c;
    }
    for (std::wstring_view left = lines; !left.empty();) {
        DWORD written = 0;
        if (::WriteConsoleW(handle, left.data(), static_cast<DWORD>(left.size()), &written, nullptr) == 0 ||
            written == 0)
            return false;
        left.remove_prefix(written);
    }
    return true;
}

}  // namespace

// The texts are UTF-8, the system's reasons among them: a console is given them in
// its own wide output, and a file or a pipe in the ANSI code page.
bool put(int stream, std::string_view text)
{
    std::FILE* file = stream == standard_errors ? stderr : stdout;
    if (is_console(stream))
        return std::fflush(file) == 0 && write_to_console(reinterpret_cast<HANDLE>(::_get_osfhandle(stream)), text);
    const std::string bytes = in_ansi_code_page(text);
    return std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size() && std::fflush(file) == 0;
}

// The parent is found in a snapshot of the processes, by the number that the
// program's own entry gives for it.
bool parent_is_explorer()
{
    const HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return false;
    const auto entry_of = [snapshot](DWORD process, PROCESSENTRY32W& entry) {
        entry = {};
        entry.dwSize = sizeof entry;
        for (BOOL more = ::Process32FirstW(snapshot, &entry); more != 0; more = ::Process32NextW(snapshot, &entry))
            if (entry.th32ProcessID == process)
                return true;
        return false;
    };
    PROCESSENTRY32W entry{};
    const bool explorer = entry_of(::GetCurrentProcessId(), entry) && entry_of(entry.th32ParentProcessID, entry) &&
                          ::_wcsicmp(entry.szExeFile, L"explorer.exe") == 0;
    (void)::CloseHandle(snapshot);
    return explorer;
}

bool is_own_help_mark(std::string_view argument) { return argument == "/?"; }

bool words_in_any_case() { return true; }

void await_key()
{
    const auto input = reinterpret_cast<HANDLE>(::_get_osfhandle(standard_input));
    DWORD mode = 0;
    if (::GetConsoleMode(input, &mode) == 0) {
        // A pipe or a file: the rest of its line is left as it is.
        (void)std::setvbuf(stdin, nullptr, _IONBF, 0);
        int key = 0;
        do
            key = std::getchar();
        while (key == 0);
        return;
    }

    // The console is read directly, not through the C runtime, whose text mode holds
    // back a CR until it has seen what follows it, so that Enter alone at a console
    // without line input would not end the wait.
    char chunk[256];
    DWORD got = 0;
    if ((mode & ENABLE_LINE_INPUT) != 0) {
        // A console in line mode hands a line over only once Enter has ended it, and
        // keeps the rest of it for the next read, out of reach of a flush of its input:
        // whatever was typed there would go to cmd.exe once the program has ended, and
        // run as a command. So the wait reads the whole line and drops it. Enter ends
        // it with CR LF, or with a bare CR where input is not processed, though Wine
        // gives CR LF in every mode; a line feed typed with Ctrl-J, or a ^Z, inside it
        // is only more of the line. A CR that filled the buffer may have its LF still
        // to come, where the console gives one.
        while (::ReadConsoleA(input, chunk, sizeof chunk, &got, nullptr) != 0 && got > 0) {
            const char last = chunk[got - 1];
            const bool lf_may_follow = got == sizeof chunk && (mode & ENABLE_PROCESSED_INPUT) != 0;
            if (last == '\n' || (last == '\r' && !lf_may_follow))
                break;
        }
    } else {
        // Keys are handed over one at a time, as they come.
        char key = 0;
        while (::ReadConsoleA(input, &key, 1, &got, nullptr) != 0 && got > 0 && key == 0) {
        }
    }
    // Whatever was typed after it is dropped.
    (void)::FlushConsoleInputBuffer(input);
}

}  // namespace platform

}  // namespace quillmarsh::console
