#include "map_file.hpp"

#include <cerrno>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quillmarsh {

namespace {

// The system's words for error `code`.
std::string reason_for(int code)
{
    // Nothing else runs in this program while it asks, so the text strerror keeps
    // for its last answer cannot change under it.
    return code == 0 ? "the system gave no reason" : std::strerror(code);  // NOLINT(concurrency-mt-unsafe)
}

// What the name's own entry tells of it, where the system would not open it even
// for a look: the file is then still known by its number, so that an output that is
// a log is told apart from the map, and one aimed at the map is kept out of it.
file_identity identity_by_name(const char* path)
{
    struct stat file {};
    if (::stat(path, &file) != 0)
        return {file_kind::undescribed, {}, {}};
    const file_kind kind = S_ISREG(file.st_mode)   ? file_kind::plain_file
                           : S_ISDIR(file.st_mode) ? file_kind::folder
                                                   : file_kind::other;
    return {kind, file_id{static_cast<std::uint64_t>(file.st_dev), static_cast<std::uint64_t>(file.st_ino)},
            static_cast<std::uint64_t>(file.st_size)};
}

// True for an error by which a name cannot lead to a file at all (through something
// that is not a folder, round a loop of links, or too long): no map is there.
bool leads_nowhere(int error)
{
    return error == ENOENT || error == ENOTDIR || error == ELOOP || error == ENAMETOOLONG;
}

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
// be opened again, this second look, which opens nothing, keeps a FIFO or a device
// put in the map's place meanwhile from being opened, and so from waking a program
// at its other end. Only a swap in the instant between it and the open gets by it,
// and the check after the open still keeps that from being read or written.
bool still_looked_at(const map_look& look) { return same_file(look, look_at_name(look.path.c_str()).identity); }

// What `call` returns for a path that reaches the plain file that `look` holds, where
// it succeeds (returns no less than 0), or why it could not. The held file is reached
// through /proc, which leads to that very file whatever its name has come to mean.
// Where /proc is not mounted, as in some chroots, the name is taken instead, only
// while it still leads to the file looked at. A file seen by its name alone, with no
// descriptor left to hold it, cannot be reached either.
template <typename Call>
std::variant<int, refused_map> through_the_hold(const map_look& look, Call call)
{
    if (std::optional<refused_map> refused = refusal_of(look))
        return *std::move(refused);
    if (look.held.get() < 0)
        return refused_map{map_refusal::cannot_open, look.failure};
    const std::string held_path = "/proc/self/fd/" + std::to_string(look.held.get());
    int result = call(held_path.c_str());
    if (result < 0 && errno == ENOENT) {
        if (!still_looked_at(look))
            return refused_map{map_refusal::replaced};
        result = call(look.path.c_str());
    }
    if (result < 0)
        return refused_map{map_refusal::cannot_open, failed_call_reason()};
    return result;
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
    map_look look{path, {}, {}, {}};
    const int fd = ::open(path, O_PATH | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        look.failure = reason_for(error);
        // Where the name leads somewhere, as when no descriptor is left (EMFILE,
        // ENFILE) or the disk fails, the file is still told by its entry.
        if (!leads_nowhere(error))
            look.identity = identity_by_name(path);
        return look;
    }
    held_file held(past_standard_streams(fd));
    look.identity = held.get() < 0 ? file_identity{file_kind::undescribed, {}, {}} : identity_of_open(held.get());
    if (look.identity.kind == file_kind::undescribed)
        look.failure = failed_call_reason();
    if (look.identity.kind == file_kind::plain_file)
        look.held = std::move(held);
    return look;
}

std::string failed_call_reason() { return reason_for(errno); }

map_look look_at_name(const char* path)
{
    map_look look{path, identity_by_name(path), {}, {}};
    if (look.identity.kind == file_kind::undescribed) {
        const int error = errno;
        look.failure = reason_for(error);
        if (leads_nowhere(error))
            look.identity.kind = file_kind::nothing;
    }
    return look;
}

std::variant<map_file, refused_map> open_looked_at(const map_look& look, map_access access)
{
    // An open by the name may still find another file, and the check below tells
    // whether it found the one looked at. O_NONBLOCK keeps an open of a FIFO swapped
    // in there from waiting for a program at its other end; a plain file takes no
    // notice of it. A terminal must not become the program's own, and no program
    // started later inherits the map.
    const int mode = (access == map_access::update ? O_RDWR : O_RDONLY) | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    std::variant<int, refused_map> opened =
        through_the_hold(look, [mode](const char* path) { return ::open(path, mode); });
    if (auto* refused = std::get_if<refused_map>(&opened))
        return std::move(*refused);
    const int fd = std::get<int>(opened);

    const file_identity reached = identity_of_open(fd);
    if (reached.kind == file_kind::undescribed) {
        refused_map refused{map_refusal::cannot_open, failed_call_reason()};
        (void)::close(fd);
        return refused;
    }
    if (!same_file(look, reached)) {
        (void)::close(fd);
        return refused_map{map_refusal::replaced};
    }

    std::FILE* file = ::fdopen(fd, access == map_access::update ? "r+b" : "rb");
    if (file == nullptr) {
        refused_map refused{map_refusal::cannot_open, failed_call_reason()};
        (void)::close(fd);
        return refused;
    }
    return map_file(file);
}

// The system asks what the open for update would, of the file reached as the open
// reaches it: the file's permissions for the program's own user, a read-only mount
// and an immutable file.
std::optional<refused_map> refusal_to_update(const map_look& look)
{
    std::variant<int, refused_map> asked = through_the_hold(
        look, [](const char* path) { return ::faccessat(AT_FDCWD, path, R_OK | W_OK, AT_EACCESS); });
    if (auto* refused = std::get_if<refused_map>(&asked))
        return std::move(*refused);
    return std::nullopt;
}

bool map_file::sync() { return noted(::fdatasync(::fileno(file_)) == 0); }

}  // namespace quillmarsh
