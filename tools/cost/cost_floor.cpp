// A program that does nothing, built as the programs are: what starting and ending
// costs on this system, before a program does any work of its own. The cost budget
// measures each program against it.
int main() { return 0; }
