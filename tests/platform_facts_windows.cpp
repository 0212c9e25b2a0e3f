#include "platform_facts.hpp"

#include <windows.h>

#include <string>

namespace quillmarsh::test {

bool under_wine()
{
    const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    // Wine's ntdll exports this function; Windows' own does not.
    return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

bool running_as_root() { return false; }

void hand_to_ordinary_user(const std::filesystem::path&) {}

bool reuses_file_numbers(const std::filesystem::path&) { return false; }

std::string system_says(system_error error)
{
    char text[512] = {};
    const DWORD length = ::FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                          error.windows, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), text,
                                          sizeof text, nullptr);
    std::string said(text, length);
    // System messages end in a line break, which would spoil the one-line text. A failed call gave
    // length 0, so the loop is skipped.
    while (!said.empty() && (said.back() == '\n' || said.back() == '\r' || said.back() == ' '))
        said.pop_back();
    return said;
}

}  // namespace quillmarsh::test
