// Flips the anti-fence-jump switch in the map in the working directory, says which
// way it went, and waits for Enter so that a double-clicked console stays readable.

#include "fence_jump_record.hpp"
#include "map_file.hpp"
#include "texts.hpp"

#include <array>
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
    std::setvbuf(stdin, nullptr, _IONBF, 0);
    int key = 0;
    do
        key = std::getchar();
    while (key == 0);
}

}  // namespace

int main()
{
    using namespace quillmarsh;

    say(texts::banner);

    // "r+b" opens the existing map for reading and writing, and never creates or
    // truncates it. The record is all the run needs, so the buffer holds no more.
    std::array<char, record_size> buffer{};
    std::FILE* map = std::fopen(map_file_name, "r+b");
    if (map == nullptr) {
        say(texts::open_failed);
    } else {
        std::setvbuf(map, buffer.data(), _IOFBF, buffer.size());
        map_file stream(map);
        const record_result result = check_and_toggle(stream);
        say(texts::outcome(result));
        std::fclose(map);
    }

    // Nobody can have been asked to press Enter if the prompt did not get out.
    if (say(texts::exit_prompt))
        wait_for_key();
    return 0;
}
