/*
 * Gets a loopback port from the system by binding to port 0 and reading the choice back with
 * getsockname. One function closes the socket and returns only the number, which any program may
 * take from then on; the other listens on the same socket, so the port stays held throughout.
 */
#include "free_tcp_port.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tovi::test {
namespace {

// A loopback TCP socket bound to a port the system chose; -1 on failure.
int bound_socket(int& port) {
    // Close-on-exec keeps programs started by the test from inheriting the socket and holding its
    // port.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(fd);
        return -1;
    }
    port = ntohs(address.sin_port);
    return fd;
}

}  // namespace

int free_tcp_port() {
    int port = 0;
    const int fd = bound_socket(port);
    if (fd < 0) return 0;
    ::close(fd);
    return port;
}

int listen_on_free_tcp_port(int& port) {
    const int fd = bound_socket(port);
    if (fd < 0) return -1;
    if (::listen(fd, 4) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace tovi::test
