// A program that does nothing, built as the two programs are: what starting and
// ending costs on this system, before either program does any work of its own. The
// cost budget measures both programs against it.
int main() { return 0; }
