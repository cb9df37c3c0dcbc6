// A program for the release check to refuse: built once per hardening
// property, each time without that one (tests/CMakeLists.txt). The array
// and its copy give the stack protector something to guard.
#include <cstdio>
#include <cstring>

int main(int argc, char **argv)
{
    char name[64];
    std::strncpy(name, argv[0], sizeof name - 1);
    name[sizeof name - 1] = '\0';
    std::printf("%s %d\n", name, argc);
    return 0;
}
