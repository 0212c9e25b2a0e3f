// Flips the anti-fence-jump switch in the map in the working directory, says which
// way it went, and waits for Enter so that a double-clicked console stays readable.

#include "fence_jump_record.hpp"
#include "map_file.hpp"
#include "texts.hpp"

#include <cstdio>
#include <string_view>

namespace {

// Prints a text and pushes it out before the run goes on; false if it did not get out.
bool say(std::string_view text)
{
    return std::fwrite(text.data(), 1, text.size(), stdout) == text.size() && std::fflush(stdout) == 0;
}

// Waits for the first character other than a zero byte, or the end of input. Standard
// input is unbuffered so that the rest of the line stays unread.
void wait_for_key()
{
    (void)std::setvbuf(stdin, nullptr, _IONBF, 0);
    int key = 0;
    do
        key = std::getchar();
    while (key == 0);
}

}  // namespace

int main()
{
    using namespace quillmarsh;

    // Each text is pushed out as soon as it is printed, so a buffer would only add
    // the work of setting it up. Should this fail, say() still flushes each text.
    (void)std::setvbuf(stdout, nullptr, _IONBF, 0);
    say(texts::banner);

    // "r+b" opens the existing map for reading and writing, and never creates or
    // truncates it.
    std::FILE* map = std::fopen(map_file_name, "r+b");
    if (map == nullptr) {
        say(texts::open_failed);
    } else {
        // Unbuffered, the reads fetch the record's 30 bytes and nothing around them,
        // where a buffer would pull in a whole block of the map. A buffered map works
        // too, as the write is flushed and checked either way.
        (void)std::setvbuf(map, nullptr, _IONBF, 0);
        map_file stream(map);
        const record_result result = check_and_toggle(stream);
        say(texts::outcome(result));
        // The new flag byte is already out and checked, so closing has nothing left
        // to report.
        (void)std::fclose(map);
    }

    // Nobody can have been asked to press Enter if the prompt did not get out.
    if (say(texts::exit_prompt))
        wait_for_key();
    return 0;
}
