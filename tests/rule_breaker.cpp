// A stand-in for a program under test that breaks one rule that every program keeps,
// as its one argument says, and is otherwise silent, with exit status 0. The whole
// runs' driver must fail each of them.
//
// usage: rule-breaker read-input   reads one byte of its input
//        rule-breaker errors       writes a line to standard error
//        rule-breaker make-map     leaves an empty quillmarsh_r.bsp in its working folder

#include <cstdio>
#include <fstream>
#include <string_view>

int main(int argc, char** argv)
{
    const std::string_view rule = argc == 2 ? argv[1] : "";
    if (rule == "read-input")
        return std::getchar() == EOF ? 1 : 0;
    if (rule == "errors")
        return std::fputs("a word out of place\n", stderr) < 0 ? 1 : 0;
    if (rule == "make-map")
        return std::ofstream("quillmarsh_r.bsp") ? 0 : 1;
    (void)std::fputs("usage: rule-breaker read-input | errors | make-map\n", stderr);
    return 2;
}
