// make-fuzz-seeds FOLDER: writes the fuzzer's seed inputs, one file each.

#include "fuzz_input.hpp"
#include "sample_map.hpp"

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    using namespace quillmarsh;
    using fuzzing::fault;
    if (argc != 2) {
        (void)std::fputs("usage: make-fuzz-seeds FOLDER\n", stderr);
        return 2;
    }

    // XORed onto the flag byte, these turn its "1" into "0" and into "2".
    const std::string to_off = std::string(sample::signature.size(), '\0') + char('1' ^ '0');
    const std::string to_two = std::string(sample::signature.size(), '\0') + char('1' ^ '2');
    // The zero leaves the signature's first byte alone; 'F' ^ 'f' is 0x20, which turns the capital
    // F after it into a small one.
    const std::string lower_case = std::string(1, '\0') + char('F' ^ 'f');
    // The map ends one byte past the flag, so reading the flag meets no end of file.
    const std::size_t whole = sample::flag_offset + 2;
    struct seed {
        const char* name;
        std::vector<std::uint8_t> input;
    };
    // encode joins the fault to lay_record in the first byte: write is 4, so that seed starts with
    // 4 | 8 = 12. Seeds given to_off hold a flag that is off, so their flush or close fails while
    // turning it on.
    const seed seeds[] = {
        {"measures-on", fuzzing::encode(fault::none, whole)},
        {"measures-off", fuzzing::encode(fault::none, whole, to_off)},
        {"positioning-refused", fuzzing::encode(fault::seek, whole)},
        {"write-refused", fuzzing::encode(fault::write, whole)},
        {"flush-fails", fuzzing::encode(fault::flush, whole, to_off)},
        {"signature-unreadable", fuzzing::encode(fault::read_signature, whole)},
        {"flag-unreadable", fuzzing::encode(fault::read_flag, whole)},
        {"sync-fails", fuzzing::encode(fault::sync, whole)},
        {"close-fails", fuzzing::encode(fault::close, whole, to_off)},
        {"ends-after-signature", fuzzing::encode(fault::none, sample::flag_offset)},
        {"short-map", fuzzing::encode(fault::none, 100)},
        {"flag-two", fuzzing::encode(fault::none, whole, to_two)},
        {"signature-in-lower-case", fuzzing::encode(fault::none, whole, lower_case)},
    };

    for (const seed& s : seeds) {
        // Binary mode keeps a 0x0A byte from becoming two on Windows. The folder must exist
        // already, since ofstream creates none.
        std::ofstream file(std::string(argv[1]) + "/" + s.name, std::ios::binary);
        file.write(reinterpret_cast<const char*>(s.input.data()), static_cast<std::streamsize>(s.input.size()));
        // A failed open also shows here, as write then does nothing.
        if (!file) {
            (void)std::fprintf(stderr, "make-fuzz-seeds: cannot write %s\n", s.name);
            return 1;
        }
    }
    return 0;
}
