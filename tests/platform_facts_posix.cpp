#include "platform_facts.hpp"

#include "test_support.hpp"

#include <cstring>
#include <stdexcept>

#include <sys/stat.h>
#include <unistd.h>

namespace quillmarsh::test {

bool under_wine() { return false; }

bool running_as_root() { return ::geteuid() == 0; }

void hand_to_ordinary_user(const std::filesystem::path& file)
{
    // Without root the chown is skipped; as root, a failed one throws rather than leaving the
    // owner unchanged unnoticed.
    if (running_as_root() && ::chown(file.c_str(), ordinary_user, ordinary_user) != 0)
        throw std::runtime_error("cannot hand " + file.string() + " to the ordinary user");
}

bool reuses_file_numbers(const std::filesystem::path& folder)
{
    const std::filesystem::path probe = folder / "number-probe";
    const auto number_of_new_file = [&probe] {
        write_file(probe, "probe");
        struct stat file {};
        const bool described = ::stat(probe.c_str(), &file) == 0;
        std::filesystem::remove(probe);
        if (!described)
            throw std::runtime_error("cannot read the number of " + probe.string());
        return file.st_ino;
    };
    const ino_t first = number_of_new_file();
    return number_of_new_file() == first;
}

std::string system_says(system_error error) { return std::strerror(error.posix); }

}  // namespace quillmarsh::test
