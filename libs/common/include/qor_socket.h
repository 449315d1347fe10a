// Socket readiness tests, a close operation and a connect with a time-out
// that the program's is_disconnect_received hook can give up early. All
// waits use poll, so any descriptor number works.
#pragma once

#include <cstdint>

struct addrinfo;

// Hook each program may supply; the library's weak default returns false.
bool is_disconnect_received();

// 1 readable, 0 not, -1 on failure; does not wait.
int qor_socket_check_read(int sock);
// Waits up to seconds + microseconds: 1 readable, 0 time-out, -1 on failure.
int qor_socket_check_nbread(int sock, long seconds, long microseconds);
// Closes a descriptor above 0; descriptor 0 and below are left alone.
int qor_socket_close(int sock);
// Connects sock to the first address of address: 0 connected, 2 given up
// through the hook, -1 on failure (*error -3 after the time-out). Passes wait
// up to 1 second each, up to timeout passes. elapsedMs, when given, receives
// the connect time on success.
[[nodiscard]] int qor_util_connect_server(int sock, const struct addrinfo *address, uint32_t timeout,
                                          int *error, uint64_t *elapsedMs, int ignored);
