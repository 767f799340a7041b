// The SOCKS5 client beside the datagram sockets (net_socks.cpp).
#pragma once

struct sockaddr_in;

// Asks the proxy at server:serverPort for a UDP relay for the local UDP
// port, offering user and password (RFC 1929) when either is set; prints
// why and leaves the sockets unrelayed when it fails.
void NET_OpenSocks(int port, const char *server, int serverPort, const char *user, const char *pass);
void NET_CloseSocks(void);
// The relay's address while one carries the UDP traffic, else nullptr.
const struct sockaddr_in *NET_SocksRelay(void);
