// TCP ports for tests: the system picks a free one (bind to port 0), so that parallel tests
// and other programs on the machine never meet on a hand-picked number.
#pragma once

namespace tovi::test {

// A loopback TCP port that was free a moment ago; 0 when the system gives none. A server
// that then fails to bind it should ask again.
int free_tcp_port();

// A socket listening on a free loopback port, for a server inside the test: the socket, its
// port in `port`; -1 when the system gives none.
int listen_on_free_tcp_port(int& port);

}  // namespace tovi::test
