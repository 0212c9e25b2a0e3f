#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace quillmarsh::test {

// What a case puts under the map's name in place of a sample map.
enum class stand_in {
    none,                  // nothing at all
    folder,
    fifo,
    fifo_with_writer,      // a FIFO that another program is blocked on, to write into it
    listening_socket,
    terminal,              // a link to a terminal
    name_loops,            // a link to itself
    name_through_a_file,   // a link that goes through a file as though it were a folder
    name_too_long,         // a link to a name longer than any file's may be
    behind_locked_folder,  // a link to a map in a folder that an ordinary user may not search
    link_to_map,           // a link to a map beside it, as an operator may keep one version of a map
};

// The stand-in made for a case, and everything it holds, taken away with it.
class map_stand_in {
public:
    // Makes `what` at `map_path`; for behind_locked_folder and link_to_map,
    // `map_bytes` is the map that the link leads to.
    map_stand_in(stand_in what, const std::filesystem::path& map_path, const std::string& map_bytes = {});
    ~map_stand_in();
    map_stand_in(const map_stand_in&) = delete;
    map_stand_in& operator=(const map_stand_in&) = delete;

    // Why this system cannot make it, or nothing where it can.
    const std::optional<std::string>& unavailable() const;

    // What the FIFO's writer still had to write once it is let through, or a note
    // that it was woken earlier and is gone, with its data lost.
    std::string writer_data();

    // The map behind the locked folder, read once the folder is open again.
    std::string locked_map();

private:
    struct impl;
    std::unique_ptr<impl> impl_;
};

}  // namespace quillmarsh::test

// Skips a case whose stand-in this system cannot make, saying why.
#define QUILLMARSH_NEED_STAND_IN(in_place)                                              \
    do {                                                                               \
        if (const std::optional<std::string>& why = (in_place).unavailable())          \
            GTEST_SKIP() << *why;                                                      \
    } while (false)
