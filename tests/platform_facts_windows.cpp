#include "platform_facts.hpp"

#include <windows.h>

namespace quillmarsh::test {

bool under_wine()
{
    const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

bool running_as_root() { return false; }

}  // namespace quillmarsh::test
