/*
 * Asks the system about an already open descriptor with a single `fstat`, turning the answer into
 * a kind, a device-and-inode pair and a length, or into `undescribed` alone when the call fails.
 */
#include "file_identity.hpp"

#include <sys/stat.h>

namespace quillmarsh {

file_identity identity_of_open(std::intptr_t handle)
{
    struct stat file {};
    if (::fstat(static_cast<int>(handle), &file) != 0)
        return {file_kind::undescribed, {}, {}};
    // A symbolic link never shows up here, as opening had already followed it.
    const file_kind kind = S_ISREG(file.st_mode)   ? file_kind::plain_file
                           : S_ISDIR(file.st_mode) ? file_kind::folder
                                                   : file_kind::other;
    // Device and inode are kept together, since inode numbers repeat across file systems.
    return {kind, file_id{static_cast<std::uint64_t>(file.st_dev), static_cast<std::uint64_t>(file.st_ino)},
            static_cast<std::uint64_t>(file.st_size)};
}

}  // namespace quillmarsh
