/* The native limit of a node waiting on its caller's line: a program that blocks in
 * poll() on the line (descriptor FD) and only wakes for what arrives.
 *
 *   idle_limit FD */
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

int main(int argc, char** argv) {
  struct pollfd p = {argc > 1 ? atoi(argv[1]) : 0, POLLIN, 0};
  char buf[4096];
  while (poll(&p, 1, -1) >= 0)
    if (read(p.fd, buf, sizeof buf) <= 0) return 0;
  return 1;
}
