/* A minimal framed server for the round-trip benchmark: every frame it receives, sign-in
 * included, is answered at once with the same fixed reply, a Response whose status is "Ok".
 * It serves one connection after another until killed and prints its port on start. */
#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

/* Frame of Response{status: "Ok"}: length 4, then field 3 (tag 0x1A), length 2, "Ok". */
static const unsigned char kReply[] = {0, 0, 0, 4, 0x1A, 2, 'O', 'k'};

static int write_all(int fd, const void* p, size_t n) {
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

static void serve(int fd) {
  static unsigned char buf[1 << 16];
  size_t have = 0;
  for (;;) {
    ssize_t r = recv(fd, buf + have, sizeof buf - have, 0);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return;
    have += (size_t)r;
    size_t off = 0;
    while (have - off >= 4) {
      uint32_t len = ((uint32_t)buf[off] << 24) | ((uint32_t)buf[off + 1] << 16) |
                     ((uint32_t)buf[off + 2] << 8) | buf[off + 3];
      if (len > sizeof buf - 4) return; /* not a client of this benchmark */
      if (have - off < 4 + len) break;
      off += 4 + len;
      if (write_all(fd, kReply, sizeof kReply) != 0) return;
    }
    memmove(buf, buf + off, have - off);
    have -= off;
  }
}

int main(void) {
  signal(SIGPIPE, SIG_IGN);
  int ls = socket(AF_INET, SOCK_STREAM, 0);
  int one = 1;
  setsockopt(ls, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  struct sockaddr_in a;
  memset(&a, 0, sizeof a);
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(ls, (struct sockaddr*)&a, sizeof a) != 0 || listen(ls, 16) != 0) {
    perror("listen");
    return 1;
  }
  socklen_t al = sizeof a;
  getsockname(ls, (struct sockaddr*)&a, &al);
  printf("%d\n", ntohs(a.sin_port));
  fflush(stdout);
  for (;;) {
    int c = accept(ls, NULL, NULL);
    if (c < 0) {
      if (errno == EINTR) continue;
      return 1;
    }
    setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    serve(c);
    close(c);
  }
}
