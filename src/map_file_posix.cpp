#include "map_file.hpp"

#include <cerrno>
#include <string>

#include <fcntl.h>
#include <unistd.h>

namespace quillmarsh {

namespace {

// A look that landed on a closed standard stream's number is moved past them, so
// that the map is never one of them, even for a moment.
int past_standard_streams(int fd)
{
    if (fd > STDERR_FILENO)
        return fd;
    const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    (void)::close(fd);
    return moved;
}

// True while `look`'s name still leads to the plain file looked at. Where the name must
// be opened again, this second look, which opens nothing (O_PATH reads and writes
// nothing, and wakes no program at the other end of a FIFO), keeps a FIFO or a device
// put in the map's place meanwhile from being opened, and so from waking a program at
// its other end. Only a swap in the instant between it and the open gets by it, and
// the check after the open still keeps that from being read or written.
bool still_looked_at(const map_look& look)
{
    const int fd = ::open(look.path.c_str(), O_PATH | O_CLOEXEC);
    if (fd < 0)
        return false;
    const file_identity now = identity_of_open(fd);
    (void)::close(fd);
    return now.kind == file_kind::plain_file && now.id == look.identity.id;
}

}  // namespace

held_file::~held_file()
{
    // No negative number is a descriptor: a look that failed to move past the
    // standard streams holds -1.
    if (handle_ >= 0)
        (void)::close(static_cast<int>(handle_));
}

// An O_PATH descriptor is no open for reading or writing: it wakes no program at the
// other end of a FIFO, and needs no right to the file but to reach it. A name that
// cannot lead to a file at all (through something that is not a folder, round a loop
// of links, or too long) is no map, as the shell could not have opened one under it
// either.
map_look look_at_map(const char* path)
{
    map_look look{path, {}, {}};
    const int fd = ::open(path, O_PATH | O_CLOEXEC);
    if (fd < 0) {
        if (errno != ENOENT && errno != ENOTDIR && errno != ELOOP && errno != ENAMETOOLONG)
            look.identity.kind = file_kind::undescribed;
        return look;
    }
    held_file held(past_standard_streams(fd));
    look.identity = held.get() < 0 ? file_identity{file_kind::undescribed, {}, {}} : identity_of_open(held.get());
    if (look.identity.kind == file_kind::plain_file)
        look.held = std::move(held);
    return look;
}

std::variant<map_file, map_refusal> open_looked_at(const map_look& look, map_access access)
{
    if (const std::optional<map_refusal> refused = refusal_by_kind(look.identity.kind))
        return *refused;

    // The held file is reopened through /proc, which reaches that very file whatever
    // its name has come to mean. Where /proc is not mounted, as in some chroots, the
    // name is opened instead, only while it still leads to the file looked at, and
    // the check below tells whether the open found that file. O_NONBLOCK keeps an
    // open of a FIFO swapped in there from waiting for a program at its other end; a
    // plain file takes no notice of it. A terminal must not become the program's own,
    // and no program started later inherits the map.
    const int mode = (access == map_access::update ? O_RDWR : O_RDONLY) | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    const std::string held_path = "/proc/self/fd/" + std::to_string(look.held.get());
    int fd = ::open(held_path.c_str(), mode);
    if (fd < 0 && errno == ENOENT && still_looked_at(look))
        fd = ::open(look.path.c_str(), mode);
    if (fd < 0)
        return map_refusal::cannot_open;

    const file_identity reached = identity_of_open(fd);
    if (reached.kind != file_kind::plain_file || reached.id != look.identity.id) {
        (void)::close(fd);
        return map_refusal::cannot_open;
    }

    std::FILE* file = ::fdopen(fd, access == map_access::update ? "r+b" : "rb");
    if (file == nullptr) {
        (void)::close(fd);
        return map_refusal::cannot_open;
    }
    return map_file(file);
}

bool map_file::sync() { return ::fdatasync(::fileno(file_)) == 0; }

}  // namespace quillmarsh
