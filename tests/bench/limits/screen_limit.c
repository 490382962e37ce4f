/* The native limit of a screen: a program on the caller's line (descriptor FD) that
 * answers each read with the screen's bytes (read from standard input at the start) in one
 * write.
 *
 *   screen_limit FD < SCREEN-BYTES */
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

int main(int argc, char** argv) {
  int fd = argc > 1 ? atoi(argv[1]) : 3;
  static char screen[1 << 16];
  size_t size = 0;
  ssize_t n;
  while (size < sizeof screen && (n = read(0, screen + size, sizeof screen - size)) > 0) size += (size_t)n;
  struct termios t;
  if (tcgetattr(fd, &t) == 0) {
    cfmakeraw(&t);
    tcsetattr(fd, TCSANOW, &t);
  }
  char key[64];
  while (read(fd, key, sizeof key) > 0)
    if (write(fd, screen, size) != (ssize_t)size) return 1;
  return 0;
}
