#pragma once

#include <cstdint>
#include <optional>

// Which file something is, as the system tells files apart: what the look at the map
// found, and which file an open descriptor or handle is. The map file asks it which
// file its look and its open found; the console, which file an output is. Each
// platform has a source of its own for reading it off an open file.
namespace quillmarsh {

// A file as the system tells it apart from every other: its device or volume, and
// its number there.
struct file_id {
    std::uint64_t volume = 0;
    std::uint64_t index = 0;

    friend bool operator==(const file_id&, const file_id&) = default;
};

// What stands under a name, or behind a descriptor or handle.
enum class file_kind {
    nothing,      // no file, or a name that cannot lead to one
    undescribed,  // the system would not say
    plain_file,   // the only kind that is ever opened as the map
    folder,
    other,        // a FIFO, a socket, a terminal, a device or the like
};

// What is known of a file: its kind, and which file it is and how long, where the
// system told.
struct file_identity {
    file_kind kind = file_kind::nothing;
    std::optional<file_id> id;
    std::optional<std::uint64_t> size;
};

// What the system tells of the open file `handle`: a descriptor on POSIX, a HANDLE on
// Windows. Never `nothing`; `undescribed` where the system would not say.
file_identity identity_of_open(std::intptr_t handle);

}  // namespace quillmarsh
