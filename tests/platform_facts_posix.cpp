#include "platform_facts.hpp"

#include <cstring>

#include <unistd.h>

namespace quillmarsh::test {

bool under_wine() { return false; }

bool running_as_root() { return ::geteuid() == 0; }

std::string system_says(system_error error) { return std::strerror(error.posix); }

}  // namespace quillmarsh::test
