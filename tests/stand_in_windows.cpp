#include "stand_in.hpp"

namespace quillmarsh::test {

struct map_stand_in::impl {
    std::optional<std::string> unavailable;
};

// Windows has a folder to put in the map's place, and none of the rest: no FIFO
// special files, sockets or terminals under a name, and links only with privileges.
map_stand_in::map_stand_in(stand_in what, const std::filesystem::path& map_path, const std::string&)
    : impl_(std::make_unique<impl>())
{
    if (what == stand_in::folder)
        std::filesystem::create_directory(map_path);
    else if (what != stand_in::none)
        impl_->unavailable = "Windows has no such thing to put under the map's name";
}

map_stand_in::~map_stand_in() = default;

const std::optional<std::string>& map_stand_in::unavailable() const { return impl_->unavailable; }

std::string map_stand_in::writer_data() { return {}; }

std::string map_stand_in::locked_map() { return {}; }

}  // namespace quillmarsh::test
