/*
 * Backs the steps of a run that the programs share, from the first look at the map to the last
 * wait for a key. begin() builds the start value that the later steps take: its look is what
 * read_record() opens the map through, and its streams decide whether an answer or a prompt can be
 * seen. Text from the command line goes through shown_argument(), which rests on the UTF-8 check
 * in printable_at(), before it is printed. Each wait hangs on the print before it having
 * succeeded.
 */
#include "run.hpp"

#include "exit_statuses.hpp"
#include "texts.hpp"

#include <cstddef>
#include <string>
#include <variant>

namespace quillmarsh::run {

namespace {

// The prompt, and the wait for a key where it got out.
void prompt_and_wait()
{
    if (console::say(texts::prompt))
        console::wait_for_key();
}

// The length of the printable character, in UTF-8, that `text` starts with, or 0
// where its first byte is none: a control (C0, DEL or C1), a line or paragraph
// separator, or a byte of no valid sequence (a stray or overlong one, a surrogate,
// or past U+10FFFF). A terminal may take any of those for a command.
std::size_t printable_at(std::string_view text)
{
    // Plain char may be signed, which would make bytes from 0x80 up negative and upset the
    // comparisons and shifts below. `text` must not be empty, as byte(0) is read at once; both
    // callers test for that.
    const auto byte = [text](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    if (lead >= 0x20 && lead < 0x7f)
        return 1;
    std::size_t length = 0;
    char32_t code = 0;
    if ((lead & 0xe0) == 0xc0) {
        length = 2;
        code = lead & 0x1fU;
    } else if ((lead & 0xf0) == 0xe0) {
        length = 3;
        code = lead & 0x0fU;
    } else if ((lead & 0xf8) == 0xf0) {
        length = 4;
        code = lead & 0x07U;
    } else {
        return 0;
    }
    // Must come before the loop, which would otherwise read past the end of a sequence cut short.
    if (text.size() < length)
        return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xc0) != 0x80)
            return 0;
        // Each following byte adds six bits: C3 A9 starts as 3, then becomes 0xC0 | 0x29, which is
        // U+00E9.
        code = (code << 6) | (byte(i) & 0x3fU);
    }
    // The smallest code that needs each length, indexed by the length. C0 AF decodes to 0x2F,
    // below the 0x80 for two bytes, so it is refused as overlong.
    constexpr char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    const bool valid = code >= least[length] && code <= 0x10ffff && !(code >= 0xd800 && code <= 0xdfff);
    const bool control = code < 0xa0 || code == 0x2028 || code == 0x2029;
    return valid && !control ? length : 0;
}

// True where `text` is printable UTF-8 throughout.
bool all_printable(std::string_view text)
{
    for (std::size_t length = 0; !text.empty(); text.remove_prefix(length)) {
        // A length of 0 has to return here, as removing a prefix of 0 would loop for ever.
        length = printable_at(text);
        if (length == 0)
            return false;
    }
    return true;
}

}  // namespace

start begin()
{
    start run{look_at_map(map_file_name), {}};
    // The look comes first because its identity is what the streams are checked against.
    run.streams = console::hold_standard_streams(run.look.identity);
    if (!run.streams.safe)
        run.look = {.path = run.look.path,
                    .identity = {},
                    .held = {},
                    .failure = {},
                    .barred = refused_map{map_refusal::no_safe_output, run.streams.failure}};
    return run;
}

int answer_arguments(const start& run, const command_line& line, int argc, char** argv)
{
    const std::string_view first = argc > 1 ? argv[1] : "";
    if (argc == 2 && (first == "--version" || console::asks_for_help(first))) {
        const std::string_view text = first == "--version" ? line.version : line.usage;
        // output_shown is tested first, so nothing is printed where the output is not shown.
        return run.streams.output_shown && console::say(text) ? 0 : exits::cannot_tell;
    }
    const std::string complaint = argc == 2
                                      ? std::string(line.unknown_argument).append(shown_argument(first)).append("\n")
                                      : std::string(line.wrong_count);
    if (console::say_to_errors(complaint) && console::say_to_errors(line.usage) && console::started_by_explorer() &&
        console::say("\n"))
        prompt_and_wait();
    return exits::cannot_tell;
}

std::string shown_argument(std::string_view word)
{
    if (word.empty())
        return "''";
    if (all_printable(word))
        return std::string(word);

    std::string shown = "$'";
    while (!word.empty()) {
        const char c = word.front();
        const std::size_t length = printable_at(word);
        // A backslash or a single quote is printable, but would be read as an escape or as the end
        // of the $'...' form.
        if (length > 0 && c != '\\' && c != '\'') {
            shown.append(word.substr(0, length));
            word.remove_prefix(length);
            continue;
        }
        switch (c) {
        case '\a': shown += "\\a"; break;
        case '\b': shown += "\\b"; break;
        case '\x1b': shown += "\\E"; break;
        case '\f': shown += "\\f"; break;
        case '\n': shown += "\\n"; break;
        case '\r': shown += "\\r"; break;
        case '\t': shown += "\\t"; break;
        case '\v': shown += "\\v"; break;
        case '\\': shown += "\\\\"; break;
        case '\'': shown += "\\'"; break;
        default: {
            const auto code = static_cast<unsigned char>(c);
            // Three octal digits every time, so that a digit after the byte cannot be taken as
            // part of the escape: 0xFF gives \377.
            shown += '\\';
            shown += static_cast<char>('0' + (code >> 6));
            shown += static_cast<char>('0' + ((code >> 3) & 7));
            shown += static_cast<char>('0' + (code & 7));
        }
        }
        // Just one byte goes, even from a longer sequence, so U+2028 (E2 80 A8) comes out as
        // \342\200\250.
        word.remove_prefix(1);
    }
    return shown + "'";
}

reading read_record(const map_look& look)
{
    std::variant<map_file, refused_map> opened = open_looked_at(look, map_access::read_only);
    auto* map = std::get_if<map_file>(&opened);
    // A map that could not be had cannot be read either.
    if (map == nullptr)
        return {record_state::read_failed, texts::trouble(*std::get_if<refused_map>(&opened))};
    const record_state found = check_record(*map);
    (void)map->close();  // nothing was written, so a failed close loses nothing
    // The map's own failure text is used only where texts::cause() has no words for the state.
    return {found, on_or_off(found) ? std::string() : texts::trouble(found, map->failure())};
}

void show(std::string_view text) { (void)console::say(text); }

int end_of_toggle(const start& run)
{
    if (console::prompt_can_be_seen(run.streams))
        prompt_and_wait();
    return 0;
}

void answer(std::string_view text, bool trouble)
{
    const bool shown = trouble ? console::say_to_errors(text) : console::say(text);
    if (shown && console::started_by_explorer() && console::say("\n"))
        prompt_and_wait();
}

}  // namespace quillmarsh::run
