/*
 * Answers the tests' questions about the system through POSIX calls and strerror.
 */
#include "platform_facts.hpp"

#include <cstring>
#include <stdexcept>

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

std::string system_says(system_error error) { return std::strerror(error.posix); }

}  // namespace quillmarsh::test
