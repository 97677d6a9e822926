#pragma once

// Qt's HTTP client leaves Nagle's algorithm on for its connections. Over
// HTTP/2 every request of a lesson is a small frame on one connection, and a
// frame written while an earlier one is still unacknowledged waits for that
// acknowledgement, which a server holding back its answer delays by up to
// 40 ms: a round trip's worth each time requests go out on a quiet
// connection. Qt gives no access to its sockets, so this turns Nagle off on
// every TCP socket the process has open; what the process sends is requests,
// which want to go at once.
void sendTcpWithoutDelay();
