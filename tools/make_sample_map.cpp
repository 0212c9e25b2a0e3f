// make-sample-map PATH [VALUE [SIZE]]: writes a sample map whose "dmg" value is
// VALUE (default 1) and whose size is SIZE bytes (default 1 MiB).

#include "sample_map.hpp"

#include <charconv>
#include <cstdio>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

namespace {

constexpr const char* usage =
    "usage: make-sample-map PATH [VALUE [SIZE]]\n"
    "Writes a sample map to PATH whose \"dmg\" value is VALUE (default 1), SIZE bytes\n"
    "long (default 1048576).\n";

// A size in plain decimal digits, or nothing.
std::optional<std::uint64_t> parse_size(std::string_view text)
{
    std::uint64_t size = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), size);
    if (text.empty() || error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return size;
}

// Says what is wrong with the arguments, then how to use the maker; returns status 2.
int refuse(const std::string& why)
{
    (void)std::fprintf(stderr, "make-sample-map: %s\n%s", why.c_str(), usage);
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string_view first = argc > 1 ? argv[1] : "";
    if (argc == 2 && (first == "-h" || first == "--help")) {
        (void)std::fputs(usage, stdout);
        return 0;
    }
    if (argc < 2)
        return refuse("no PATH given");
    if (argc > 4)
        return refuse("too many arguments: " + std::to_string(argc - 1) + ", where PATH, VALUE and SIZE are all");
    // A path that looks like an option is a mistyped option, not a file to write.
    if (first.empty() || first.front() == '-')
        return refuse("PATH \"" + std::string(first) + "\" is empty or looks like an option");
    const std::optional<std::uint64_t> size =
        argc > 3 ? parse_size(argv[3]) : std::optional<std::uint64_t>(quillmarsh::sample::map_size);
    if (!size)
        return refuse("SIZE \"" + std::string(argv[3]) + "\" is not a number of bytes in plain decimal digits");
    try {
        const std::string value = argc > 2 ? argv[2] : "1";
        quillmarsh::sample::write_map(argv[1], value, *size);
    } catch (const std::exception& error) {
        (void)std::fprintf(stderr, "make-sample-map: %s\n", error.what());
        return 1;
    }
    return 0;
}
