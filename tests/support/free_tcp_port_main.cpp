// Prints a free loopback TCP port, for the test scripts that start servers of their own.
#include <cstdio>

#include "free_tcp_port.h"

int main() {
    const int port = tovi::test::free_tcp_port();
    if (port == 0) return 1;
    std::printf("%d\n", port);
    return 0;
}
