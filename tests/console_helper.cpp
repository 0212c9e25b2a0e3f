// What the Wine cases need of Windows that the programs do not do themselves, for
// the Windows build only.
//
// usage: console-helper mode MODE PROGRAM   runs PROGRAM with the console's input in
//                                           MODE (hex), as another program may leave
//                                           it, then puts the mode back; exits as
//                                           PROGRAM did
//        console-helper line                reads one line of the console, as cmd.exe
//                                           reads a command, and prints LEFT=[line]
//        console-helper start PROGRAM...    as Explorer, when copied as explorer.exe:
//                                           runs PROGRAM with its arguments in this
//                                           console, which is no shell's, prints
//                                           ENDED once it has, then reads one line as
//                                           cmd.exe would; exits as PROGRAM did
//        console-helper hold SHARING FILE   holds FILE open for reading and writing,
//                                           sharing it for reading only (read) or not
//                                           at all (none), prints "held", and lets go
//                                           once its input ends

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include <windows.h>

namespace {

// Runs `command` in this console and returns its exit status.
int run_here(const std::string& command)
{
    std::string command_line = command;  // CreateProcessA may write into it
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started{};
    DWORD status = 121;
    if (::CreateProcessA(nullptr, command_line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                         &started) != 0) {
        (void)::WaitForSingleObject(started.hProcess, INFINITE);
        (void)::GetExitCodeProcess(started.hProcess, &status);
        (void)::CloseHandle(started.hThread);
        (void)::CloseHandle(started.hProcess);
    } else {
        std::fprintf(stderr, "console-helper: cannot start %s\n", command_line.c_str());
    }
    return static_cast<int>(status);
}

int run_in_mode(DWORD mode, const char* program)
{
    const HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
    DWORD before = 0;
    if (::GetConsoleMode(input, &before) == 0 || ::SetConsoleMode(input, mode) == 0) {
        std::fprintf(stderr, "console-helper: cannot set the console's mode\n");
        return 120;
    }
    const int status = run_here(program);
    (void)::SetConsoleMode(input, before);
    return status;
}

int read_line()
{
    const HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
    std::string line;
    char chunk[512];
    DWORD got = 0;
    while (!line.ends_with('\n') && ::ReadConsoleA(input, chunk, sizeof chunk, &got, nullptr) != 0 && got > 0)
        line.append(chunk, got);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.pop_back();
    std::printf("LEFT=[%s]\n", line.c_str());
    return 0;
}

int start(int argc, char** argv)
{
    std::string command_line = argv[2];
    for (int at = 3; at < argc; ++at)
        command_line.append(" ").append(argv[at]);
    const int status = run_here(command_line);
    std::printf("ENDED\n");
    (void)std::fflush(stdout);
    (void)read_line();
    return status;
}

int hold(std::string_view sharing, const char* file)
{
    const HANDLE held = ::CreateFileA(file, GENERIC_READ | GENERIC_WRITE, sharing == "read" ? FILE_SHARE_READ : 0,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (held == INVALID_HANDLE_VALUE) {
        std::fprintf(stderr, "console-helper: cannot hold %s\n", file);
        return 122;
    }
    std::printf("held\n");
    (void)std::fflush(stdout);
    while (std::getchar() != EOF) {
    }
    (void)::CloseHandle(held);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string_view verb = argc > 1 ? argv[1] : "";
    if (verb == "mode" && argc == 4)
        return run_in_mode(static_cast<DWORD>(std::strtoul(argv[2], nullptr, 16)), argv[3]);
    if (verb == "line" && argc == 2)
        return read_line();
    if (verb == "start" && argc >= 3)
        return start(argc, argv);
    if (verb == "hold" && argc == 4)
        return hold(argv[2], argv[3]);
    std::fprintf(stderr, "usage: console-helper mode MODE PROGRAM | line | start PROGRAM... | hold read|none FILE\n");
    return 2;
}
