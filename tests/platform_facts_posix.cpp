#include "platform_facts.hpp"

#include <unistd.h>

namespace quillmarsh::test {

bool under_wine() { return false; }

bool running_as_root() { return ::geteuid() == 0; }

}  // namespace quillmarsh::test
