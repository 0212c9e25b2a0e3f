#include "run.hpp"

#include "exit_statuses.hpp"
#include "fence_jump_record.hpp"
#include "texts.hpp"

#include <string>

namespace quillmarsh::run {

start begin()
{
    start run{look_at_map(map_file_name), {}};
    run.streams = console::hold_standard_streams(run.look.identity);
    if (!run.streams.safe)
        run.look = {};
    return run;
}

int answer_arguments(const start& run, const command_line& line, int argc, char** argv)
{
    const std::string_view first = argc > 1 ? argv[1] : "";
    if (argc == 2 && (first == "--version" || console::asks_for_help(first))) {
        const std::string_view text = first == "--version" ? line.version : line.usage;
        return run.streams.output_shown && console::say(text) ? 0 : exits::cannot_tell;
    }
    const std::string complaint =
        argc == 2 ? std::string(line.unknown_argument).append(argv[1]).append("\n") : std::string(line.wrong_count);
    if (console::say_to_errors(complaint) && console::say_to_errors(line.usage) && console::console_of_its_own())
        prompt_and_wait();
    return exits::cannot_tell;
}

void prompt_and_wait()
{
    if (console::say(texts::prompt))
        console::wait_for_key();
}

void answer(std::string_view message)
{
    if (!console::person_at_console()) {
        (void)console::say(texts::without_empty_line(message));
        return;
    }
    if (console::say(message))
        prompt_and_wait();
}

}  // namespace quillmarsh::run
