// Entry point of the launcher.
#include <cstdio>

int main(int, char**) {
    puts("brimvale-launcher: the start-up flow is not built yet.");
    return 0;
}
