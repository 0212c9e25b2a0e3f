#include "stand_in.hpp"

#include "posix_support.hpp"
#include "test_support.hpp"

#include <stdexcept>
#include <string>

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace quillmarsh::test {

namespace fs = std::filesystem;

// -1 or an empty path means that the case has no such thing, and the destructor goes by that.
struct map_stand_in::impl {
    std::optional<std::string> unavailable;
    pid_t writer = -1;
    int socket = -1;
    int terminal = -1;
    fs::path locked;
    fs::path map_name;  // the map's name in the locked folder
    fs::path fifo;
};

namespace {

// A program that opens the FIFO to write into it, and so waits until a reader opens
// it too.
pid_t start_writer(const fs::path& fifo)
{
    const pid_t pid = ::fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (pid == 0) {
        const int fd = ::open(fifo.c_str(), O_WRONLY);
        // The size less one leaves out the closing NUL, so 10 bytes are written; _exit keeps the
        // child from running the parent's exit handlers or flushing its copied buffers.
        const char data[] = "important\n";
        ::_exit(fd >= 0 && ::write(fd, data, sizeof data - 1) == sizeof data - 1 ? 0 : 1);
    }
    return pid;
}

}  // namespace

map_stand_in::map_stand_in(stand_in what, const fs::path& map_path, const std::string& map_bytes)
    : impl_(std::make_unique<impl>())
{
    switch (what) {
    case stand_in::none:
        break;
    case stand_in::folder:
        fs::create_directory(map_path);
        break;
    case stand_in::fifo:
    case stand_in::fifo_with_writer:
        if (::mkfifo(map_path.c_str(), 0644) != 0)
            throw std::runtime_error("mkfifo failed");
        impl_->fifo = map_path;
        if (what == stand_in::fifo_with_writer)
            impl_->writer = start_writer(map_path);
        break;
    case stand_in::listening_socket: {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        if (map_path.string().size() >= sizeof address.sun_path)
            throw std::runtime_error("the scratch folder's path is too long for a socket");
        map_path.string().copy(address.sun_path, sizeof address.sun_path - 1);
        impl_->socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (impl_->socket < 0 || ::bind(impl_->socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(impl_->socket, 1) != 0)
            throw std::runtime_error("cannot listen on a socket in the map's place");
        break;
    }
    case stand_in::terminal: {
        const pseudo_terminal made = open_pseudo_terminal();
        impl_->terminal = made.ours;
        fs::create_symlink(made.name, map_path);
        break;
    }
    case stand_in::name_loops:
        fs::create_symlink(map_path.filename(), map_path);
        break;
    case stand_in::name_through_a_file: {
        write_file(map_path.parent_path() / "notes.txt", "notes\n");
        fs::create_symlink(fs::path("notes.txt") / map_path.filename(), map_path);
        break;
    }
    case stand_in::name_too_long:
        fs::create_symlink(std::string(300, 'q') + ".bsp", map_path);
        break;
    case stand_in::behind_locked_folder: {
        impl_->locked = map_path.parent_path() / "locked";
        impl_->map_name = map_path.filename();
        fs::create_directory(impl_->locked);
        write_file(impl_->locked / map_path.filename(), map_bytes);
        fs::create_symlink(fs::path("locked") / map_path.filename(), map_path);
        fs::permissions(impl_->locked, fs::perms::none);
        break;
    }
    case stand_in::link_to_map:
        write_file(map_path.parent_path() / "quillmarsh_r-1.bsp", map_bytes);
        fs::create_symlink("quillmarsh_r-1.bsp", map_path);
        break;
    }
}

map_stand_in::~map_stand_in()
{
    if (impl_->writer > 0) {
        (void)::kill(impl_->writer, SIGKILL);
        (void)::waitpid(impl_->writer, nullptr, 0);
    }
    for (const int fd : {impl_->socket, impl_->terminal})
        if (fd >= 0)
            ::close(fd);
    // Takes the error instead of an exception, which must not leave a destructor.
    std::error_code ignored;
    if (!impl_->locked.empty())
        fs::permissions(impl_->locked, fs::perms::owner_all, ignored);
}

const std::optional<std::string>& map_stand_in::unavailable() const { return impl_->unavailable; }

std::string map_stand_in::writer_data()
{
    // With WNOHANG, 0 means that the writer still runs; any other result means that it can no
    // longer be waited for, so its number is forgotten lest the destructor kill an unrelated
    // process.
    if (impl_->writer < 0 || ::waitpid(impl_->writer, nullptr, WNOHANG) != 0) {
        impl_->writer = -1;
        return "(the writer was let through before, and is gone)";
    }
    // Opening for reading lets the writer through; its data then ends when it exits.
    return read_to_end(::open(impl_->fifo.c_str(), O_RDONLY | O_CLOEXEC));
}

std::string map_stand_in::locked_map()
{
    fs::permissions(impl_->locked, fs::perms::owner_all);
    return read_file(impl_->locked / impl_->map_name);
}

}  // namespace quillmarsh::test
