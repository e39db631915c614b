/* The reference client of the round-trip benchmark: blocking send of one frame, blocking
 * read of the one reply, repeated. The frames are those the command-line client sends for
 * "get k" (after a sign-in frame, as the client does). Prints round trips per second.
 * Usage: pingpong_client <port> <count> */
#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

/* Command{command: "get", args: ["k"]}. */
static const unsigned char kGet[] = {0, 0, 0, 8, 0x0A, 3, 'g', 'e', 't', 0x12, 1, 'k'};
/* Command{command: "auth", args: ["u", "p"]}. */
static const unsigned char kAuth[] = {0, 0, 0, 12, 0x0A, 4, 'a', 'u', 't', 'h', 0x12, 1, 'u', 0x12, 1, 'p'};

static int send_all(int fd, const void* p, size_t n) {
  const char* c = p;
  while (n > 0) {
    ssize_t w = send(fd, c, n, MSG_NOSIGNAL);
    if (w < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    c += w;
    n -= (size_t)w;
  }
  return 0;
}

static int recv_all(int fd, unsigned char* p, size_t n) {
  while (n > 0) {
    ssize_t r = recv(fd, p, n, 0);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return -1;
    p += r;
    n -= (size_t)r;
  }
  return 0;
}

static int exchange(int fd, const unsigned char* frame, size_t n) {
  unsigned char hdr[4], body[256];
  if (send_all(fd, frame, n) != 0 || recv_all(fd, hdr, 4) != 0) return -1;
  uint32_t len = ((uint32_t)hdr[0] << 24) | ((uint32_t)hdr[1] << 16) | ((uint32_t)hdr[2] << 8) | hdr[3];
  if (len > sizeof body) return -1;
  return recv_all(fd, body, len);
}

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: %s <port> <count>\n", argv[0]);
    return 2;
  }
  int port = atoi(argv[1]);
  long count = atol(argv[2]);
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  struct sockaddr_in a;
  memset(&a, 0, sizeof a);
  a.sin_family = AF_INET;
  a.sin_port = htons((uint16_t)port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, (struct sockaddr*)&a, sizeof a) != 0) {
    perror("connect");
    return 1;
  }
  if (exchange(fd, kAuth, sizeof kAuth) != 0) return 1;
  struct timespec t0, t1;
  clock_gettime(CLOCK_MONOTONIC, &t0);
  for (long i = 0; i < count; ++i) {
    if (exchange(fd, kGet, sizeof kGet) != 0) {
      fprintf(stderr, "exchange %ld failed\n", i);
      return 1;
    }
  }
  clock_gettime(CLOCK_MONOTONIC, &t1);
  double secs = (double)(t1.tv_sec - t0.tv_sec) + (double)(t1.tv_nsec - t0.tv_nsec) / 1e9;
  printf("%.0f\n", (double)count / secs);
  close(fd);
  return 0;
}
