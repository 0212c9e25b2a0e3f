#pragma once

// What the POSIX halves of the harness share: a pseudo-terminal, a descriptor read
// to its end, and the fields of /proc/PID/stat. Included by the *_posix.cpp sources
// only.

#include <cerrno>
#include <cstddef>
#include <sstream>
#include <stdexcept>
#include <string>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/types.h>
#include <unistd.h>

namespace quillmarsh::test {

// A new pseudo-terminal's controlling end, closed on exec, and the name of its
// console end.
struct pseudo_terminal {
    int ours = -1;
    std::string name;
};

inline pseudo_terminal open_pseudo_terminal()
{
    pseudo_terminal made;
    made.ours = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (made.ours < 0 || ::grantpt(made.ours) != 0 || ::unlockpt(made.ours) != 0 || ::ptsname(made.ours) == nullptr)
        throw std::runtime_error("cannot make a pseudo-terminal");
    made.name = ::ptsname(made.ours);
    return made;
}

// All that `fd` gives until its end, or until a non-blocking one has nothing more
// for now; `fd` is then closed. "" if a read failed, as one of a process under /proc
// does once the process is gone.
inline std::string read_to_end(int fd)
{
    std::string text;
    char chunk[4096];
    ssize_t got = 0;
    while (fd >= 0 && (got = ::read(fd, chunk, sizeof chunk)) > 0)
        text.append(chunk, static_cast<std::size_t>(got));
    const bool failed = got < 0 && errno != EAGAIN;
    if (fd >= 0)
        ::close(fd);
    return failed ? std::string() : text;
}

// The fields of /proc/PID/stat from the `first`th after the program's name in
// parentheses, which may hold spaces (1: the state, 2: the parent, 3: the process
// group, 4: the session, 5: the terminal, ..., 12 and 13: the user and system
// times). Empty if the process is gone.
inline std::istringstream stat_fields(pid_t pid, int first = 1)
{
    const int fd = ::open(("/proc/" + std::to_string(pid) + "/stat").c_str(), O_RDONLY | O_CLOEXEC);
    const std::string line = read_to_end(fd);
    const std::size_t name_end = line.rfind(')');
    std::istringstream fields(name_end == std::string::npos ? std::string() : line.substr(name_end + 1));
    std::string skipped;
    for (int field = 1; field < first; ++field)
        fields >> skipped;
    return fields;
}

}  // namespace quillmarsh::test
