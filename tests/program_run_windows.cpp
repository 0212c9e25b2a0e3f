#include "program_run.hpp"

#include <algorithm>
#include <chrono>
#include <stdexcept>

#include <windows.h>

namespace quillmarsh::test {

namespace {

using clock = std::chrono::steady_clock;
constexpr auto time_allowed = std::chrono::seconds(30);
constexpr DWORD pipe_size = 1 << 16;

struct pipe_pair {
    HANDLE read = nullptr;
    HANDLE write = nullptr;
};

// A pipe whose `child_end` the program inherits and whose other end stays ours.
pipe_pair make_pipe(HANDLE pipe_pair::*child_end)
{
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    pipe_pair ends;
    if (!CreatePipe(&ends.read, &ends.write, &inherit, pipe_size))
        throw std::runtime_error("CreatePipe failed");
    HANDLE ours = child_end == &pipe_pair::read ? ends.write : ends.read;
    SetHandleInformation(ours, HANDLE_FLAG_INHERIT, 0);
    return ends;
}

void close_handle(HANDLE& handle)
{
    if (handle != nullptr)
        CloseHandle(handle);
    handle = nullptr;
}

// Quotes one word of a command line the way the C runtime splits it again.
std::wstring quoted(const std::wstring& word)
{
    std::wstring out = L"\"";
    std::size_t backslashes = 0;
    for (wchar_t c : word) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        out += c;
    }
    out.append(backslashes * 2, L'\\');
    return out + L"\"";
}

// Moves what the pipe has to offer into `into`; false once it is closed.
bool drain(HANDLE& pipe, std::string& into)
{
    DWORD available = 0;
    if (!PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr)) {
        close_handle(pipe);
        return false;
    }
    if (available > 0) {
        std::string chunk(available, '\0');
        DWORD got = 0;
        if (ReadFile(pipe, chunk.data(), available, &got, nullptr))
            into.append(chunk.data(), got);
    }
    return true;
}

}  // namespace

bool under_wine()
{
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

struct program_run::impl {
    PROCESS_INFORMATION process{};
    HANDLE input = nullptr;
    HANDLE input_left = nullptr;  // our copy of the input's read end, to see what was left
    HANDLE output = nullptr;
    HANDLE errors = nullptr;
    std::string output_so_far;
    std::string errors_so_far;
    clock::time_point deadline = clock::now() + time_allowed;

    bool in_time() const { return clock::now() < deadline; }
};

program_run::program_run(const launch& how) : impl_(std::make_unique<impl>())
{
    if (how.output == output_to::refused)
        throw std::runtime_error("Windows has no device that refuses every write");
    if (!how.wrapper.empty())
        throw std::runtime_error("programs are not run through a wrapper on Windows");
    if (how.nonblocking_input || how.file_size_limit)
        throw std::runtime_error("Windows has neither non-blocking consoles nor file-size limits");
    const pipe_pair input = make_pipe(&pipe_pair::read);
    pipe_pair output = make_pipe(&pipe_pair::write);
    const pipe_pair errors = make_pipe(&pipe_pair::write);
    if (how.output != output_to::pipe)
        close_handle(output.read);
    if (how.output != output_to::pipe && how.output != output_to::reader_gone)
        close_handle(output.write);
    if (how.output == output_to::appended || how.output == output_to::overwritten) {
        // As cmd.exe opens a file for ">>", and as a program would hand over a file
        // it has open for reading and writing.
        SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
        const DWORD access =
            how.output == output_to::appended ? FILE_APPEND_DATA | SYNCHRONIZE : GENERIC_READ | GENERIC_WRITE;
        output.write = CreateFileW(how.output_file.wstring().c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                   &inherit, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (output.write == INVALID_HANDLE_VALUE)
            throw std::runtime_error("cannot open the program's output");
    }

    std::wstring command = quoted(how.program.wstring());
    for (const std::string& argument : how.arguments)
        command += L" " + quoted(std::filesystem::path(argument).wstring());

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input.read;
    startup.hStdOutput = output.write;
    startup.hStdError = errors.write;
    const std::wstring folder = how.folder.wstring();
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, folder.c_str(), &startup,
                        &impl_->process))
        throw std::runtime_error("CreateProcess failed");

    impl_->input = input.write;
    impl_->input_left = input.read;
    impl_->output = output.read;
    impl_->errors = errors.read;
    close_handle(output.write);
    CloseHandle(errors.write);
}

program_run::~program_run()
{
    if (impl_->process.hProcess != nullptr) {
        DWORD status = 0;
        if (GetExitCodeProcess(impl_->process.hProcess, &status) && status == STILL_ACTIVE)
            TerminateProcess(impl_->process.hProcess, 1);
        close_handle(impl_->process.hProcess);
        close_handle(impl_->process.hThread);
    }
    for (HANDLE* handle : {&impl_->input, &impl_->input_left, &impl_->output, &impl_->errors})
        close_handle(*handle);
}

std::string program_run::output_until(std::string_view text)
{
    while (impl_->output != nullptr && !impl_->output_so_far.ends_with(text) && impl_->in_time()) {
        if (drain(impl_->output, impl_->output_so_far))
            Sleep(5);
    }
    return impl_->output_so_far;
}

bool program_run::running_after(std::chrono::milliseconds pause)
{
    return WaitForSingleObject(impl_->process.hProcess, static_cast<DWORD>(pause.count())) == WAIT_TIMEOUT;
}

// The C runtime opens files shared for reading and writing, so an open that shares
// nothing fails for as long as the program has the file open.
bool program_run::holds_open(const std::filesystem::path& path)
{
    const HANDLE file =
        CreateFileW(path.wstring().c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return GetLastError() == ERROR_SHARING_VIOLATION;
    CloseHandle(file);
    return false;
}

void program_run::send(std::string_view input)
{
    DWORD put = 0;
    if (!input.empty())
        WriteFile(impl_->input, input.data(), static_cast<DWORD>(input.size()), &put, nullptr);
}

outcome program_run::finish(bool end_input)
{
    if (end_input)
        close_handle(impl_->input);

    // Wine's PeekNamedPipe does not report a pipe whose writer has gone, so the pipes
    // cannot tell when the program is done. It is waited for instead, and its pipes,
    // large enough for all it prints, are read once it has exited.
    outcome result;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(impl_->deadline - clock::now());
    DWORD status = 0;
    if (WaitForSingleObject(impl_->process.hProcess, static_cast<DWORD>(std::max<long long>(left.count(), 0))) ==
            WAIT_OBJECT_0 &&
        GetExitCodeProcess(impl_->process.hProcess, &status))
        result.status = static_cast<int>(status);

    if (impl_->output != nullptr)
        drain(impl_->output, impl_->output_so_far);
    drain(impl_->errors, impl_->errors_so_far);
    result.output = impl_->output_so_far;
    result.errors = impl_->errors_so_far;
    drain(impl_->input_left, result.unread_input);
    return result;
}

}  // namespace quillmarsh::test
