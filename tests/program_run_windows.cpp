#include "program_run.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <stdexcept>

#include <windows.h>

namespace quillmarsh::test {

namespace {

using clock = std::chrono::steady_clock;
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

// Wine keeps drive C: in the prefix's drive_c folder, and Z: is the Linux root. A
// path under drive_c through Z: is still told as drive C:'s, so the link goes beside
// the prefix, where only Z: reaches it.
std::optional<std::filesystem::path> link_through_another_drive(const std::filesystem::path& file)
{
    const char* prefix = std::getenv("WINEPREFIX");
    if (!under_wine() || prefix == nullptr)
        return std::nullopt;
    std::wstring beside = std::filesystem::path(prefix).parent_path().wstring() + L"/other-drive";
    std::replace(beside.begin(), beside.end(), L'/', L'\\');
    const std::filesystem::path folder(L"Z:" + beside);
    std::filesystem::create_directories(folder);
    std::filesystem::path link = folder / (file.parent_path().filename().wstring() + L".bsp");
    std::filesystem::remove(link);
    std::filesystem::create_hard_link(file, link);
    return link;
}

struct program_run::impl {
    PROCESS_INFORMATION process{};
    HANDLE job = nullptr;  // the program and whatever it starts, killed when the test is done with it
    HANDLE input = nullptr;
    HANDLE input_left = nullptr;  // our copy of the input's read end, to see what was left
    HANDLE output = nullptr;
    HANDLE errors = nullptr;
    std::string output_so_far;
    std::string errors_so_far;
    clock::time_point deadline = clock::now() + time_allowed;

    std::vector<output_file> files;  // read once the program is done

    bool in_time() const { return clock::now() < deadline; }
};

program_run::program_run(const launch& how) : impl_(std::make_unique<impl>())
{
    if (!how.wrapper.empty())
        throw std::runtime_error("programs are not run through a wrapper on Windows");
    if (how.nonblocking_input || how.file_size_limit || how.place != process_place::own_group)
        throw std::runtime_error("Windows has neither non-blocking consoles nor file-size limits");
    if (how.input.is != via::pipe)
        throw std::runtime_error("the program's input is a pipe on Windows");
    const pipe_pair input = make_pipe(&pipe_pair::read);
    std::array<HANDLE, 2> program_outputs{};
    std::array<HANDLE, 2> our_outputs{};
    for (std::size_t number = 0; number < 2; ++number) {
        const stream wanted = in_working_directory(how, number == 0 ? how.output : how.errors);
        switch (wanted.is) {
        case via::pipe:
        case via::reader_gone: {
            const pipe_pair ends = make_pipe(&pipe_pair::write);
            program_outputs[number] = ends.write;
            our_outputs[number] = ends.read;
            if (wanted.is == via::reader_gone)
                close_handle(our_outputs[number]);
            break;
        }
        case via::file: {
            // As cmd.exe opens a file for ">>" and for ">", and as a program would hand
            // over a file it has open for reading and writing.
            SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
            DWORD access = GENERIC_READ | GENERIC_WRITE;
            DWORD disposition = OPEN_EXISTING;
            if (wanted.mode == file_mode::appended)
                access = FILE_APPEND_DATA | SYNCHRONIZE;
            if (wanted.mode == file_mode::fresh) {
                access = GENERIC_WRITE;
                disposition = CREATE_ALWAYS;
            }
            program_outputs[number] = CreateFileW(wanted.file.wstring().c_str(), access,
                                                  FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, disposition,
                                                  FILE_ATTRIBUTE_NORMAL, nullptr);
            if (program_outputs[number] == INVALID_HANDLE_VALUE)
                throw std::runtime_error("cannot open the program's output");
            impl_->files.emplace_back(wanted, number == 0);
            break;
        }
        case via::closed:
            break;
        case via::terminal:
        case via::refused:
            throw std::runtime_error("Windows has neither pseudo-terminals nor a device that refuses every write");
        }
    }

    std::wstring command = quoted(how.program.wstring());
    for (const std::string& argument : how.arguments)
        command += L" " + quoted(std::filesystem::path(argument).wstring());

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input.read;
    startup.hStdOutput = program_outputs[0];
    startup.hStdError = program_outputs[1];
    const std::wstring folder = how.folder.wstring();
    // The program joins its job before it runs a single instruction.
    impl_->job = CreateJobObjectW(nullptr, nullptr);
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (impl_->job == nullptr ||
        !SetInformationJobObject(impl_->job, JobObjectExtendedLimitInformation, &limits, sizeof limits))
        throw std::runtime_error("cannot make a job for the program");
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, CREATE_SUSPENDED, nullptr, folder.c_str(),
                        &startup, &impl_->process))
        throw std::runtime_error("CreateProcess failed");
    if (!AssignProcessToJobObject(impl_->job, impl_->process.hProcess)) {
        TerminateProcess(impl_->process.hProcess, 1);
        throw std::runtime_error("cannot put the program in its job");
    }
    ResumeThread(impl_->process.hThread);

    impl_->input = input.write;
    impl_->input_left = input.read;
    impl_->output = our_outputs[0];
    impl_->errors = our_outputs[1];
    for (HANDLE& handle : program_outputs)
        close_handle(handle);
}

program_run::~program_run()
{
    if (impl_->job != nullptr)
        TerminateJobObject(impl_->job, 1);
    if (impl_->process.hProcess != nullptr)
        WaitForSingleObject(impl_->process.hProcess, INFINITE);
    for (HANDLE* handle : {&impl_->process.hProcess, &impl_->process.hThread, &impl_->job, &impl_->input,
                           &impl_->input_left, &impl_->output, &impl_->errors})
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

std::chrono::milliseconds program_run::processor_time()
{
    FILETIME created{};
    FILETIME exited{};
    FILETIME kernel{};
    FILETIME user{};
    if (!GetProcessTimes(impl_->process.hProcess, &created, &exited, &kernel, &user))
        throw std::runtime_error("cannot read the program's processor time");
    const auto ticks = [](const FILETIME& time) {
        return (static_cast<unsigned long long>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
    };
    return std::chrono::milliseconds((ticks(kernel) + ticks(user)) / 10'000);  // in units of 100 ns
}

void program_run::release_output() { throw std::runtime_error("Windows has no terminals whose output is held"); }

long program_run::controlling_terminal() { throw std::runtime_error("Windows has no controlling terminals"); }

// A Windows program's sleep cannot be seen from outside; the wait that follows
// tells whether it stayed idle.
bool program_run::until_asleep() { return true; }

bool program_run::until_logged(const std::filesystem::path&, std::string_view, std::size_t)
{
    throw std::runtime_error("Windows programs cannot be traced");
}

void program_run::resume() { throw std::runtime_error("Windows programs cannot be stopped at a call"); }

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

void program_run::end_input() { close_handle(impl_->input); }

void program_run::move_to_background() { throw std::runtime_error("Windows has no terminals of this kind"); }

// Windows does not show what a program is blocked on, so a program that waits when
// it must not is only caught by the deadline here.
outcome program_run::finish(bool ending_input)
{
    if (ending_input)
        end_input();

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
    if (impl_->errors != nullptr)
        drain(impl_->errors, impl_->errors_so_far);
    result.output = impl_->output_so_far;
    result.errors = impl_->errors_so_far;
    for (const auto& file : impl_->files)
        (file.is_output ? result.output : result.errors) = file.written();
    drain(impl_->input_left, result.unread_input);
    return result;
}

}  // namespace quillmarsh::test
