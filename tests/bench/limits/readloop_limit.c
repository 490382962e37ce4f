/* The native limit of a walk over the player file: one pass of read() calls in blocks
 * over the whole file, nothing done with the bytes. Prints the seconds the pass took.
 *
 *   readloop_limit FILE [BLOCK-BYTES]      (default block: 64 KiB) */
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: %s FILE [BLOCK-BYTES]\n", argv[0]);
    return 2;
  }
  size_t block = argc > 2 ? (size_t)strtoul(argv[2], NULL, 10) : 65536;
  char* buf = malloc(block);
  struct timespec t0, t1;
  clock_gettime(CLOCK_MONOTONIC, &t0);
  int fd = open(argv[1], O_RDONLY);
  if (fd < 0 || !buf) {
    perror(argv[1]);
    return 1;
  }
  unsigned long sum = 0;
  ssize_t n;
  while ((n = read(fd, buf, block)) > 0) sum += (unsigned char)buf[n - 1];
  close(fd);
  clock_gettime(CLOCK_MONOTONIC, &t1);
  printf("%.9f %lu\n", (double)(t1.tv_sec - t0.tv_sec) + (double)(t1.tv_nsec - t0.tv_nsec) / 1e9, sum);
  return 0;
}
