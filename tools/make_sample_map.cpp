// make-sample-map PATH [VALUE [SIZE]]: writes a sample map whose "dmg" value is
// VALUE (default 1) and whose size is SIZE bytes (default 1 MiB).

#include "sample_map.hpp"

#include <cstdio>
#include <exception>
#include <string>

int main(int argc, char** argv)
{
    if (argc < 2 || argc > 4) {
        (void)std::fputs("usage: make-sample-map PATH [VALUE [SIZE]]\n", stderr);
        return 2;
    }
    try {
        const std::string value = argc > 2 ? argv[2] : "1";
        const std::uint64_t size = argc > 3 ? std::stoull(argv[3]) : quillmarsh::sample::map_size;
        quillmarsh::sample::write_map(argv[1], value, size);
    } catch (const std::exception& error) {
        (void)std::fprintf(stderr, "make-sample-map: %s\n", error.what());
        return 1;
    }
    return 0;
}
