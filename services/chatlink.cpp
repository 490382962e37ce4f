/*
 * Carries a chat between two node processes over a Unix stream socket. The inviter calls
 * ChatListen, polls with ChatAnswerWaiting and takes the reply with ChatAcceptAnswer; the invited
 * node connects and replies in one step with ChatSendAnswer. After a yes each side holds a
 * connected descriptor, on which ChatSend and ChatReceive pass one byte per key.
 */
#include "services/chatlink.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/sysopnote.h"
#include "util/fields.h"
#include "util/text.h"

namespace services {

namespace {

constexpr size_t kAnswerSize = 9;  // the inviter's session and Y or N
// The inviter's end answers within this time, or is taken for gone.
constexpr int kAnswerWaitMs = 2000;

// The data directory is the working directory, so the name stays far below the limit of
// a socket's path.
bool SocketAddress(int32_t slot, sockaddr_un& address) {
  const std::string name = ChatSocketName(slot);
  std::memset(&address, 0, sizeof address);
  address.sun_family = AF_UNIX;
  // A name that fills sun_path is refused too: at least one zero from the memset must remain to
  // end it.
  if (name.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, name.data(), name.size());
  return true;
}

uint32_t PeerPid(int fd) {
  ucred cred {};
  socklen_t length = sizeof cred;
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &length) != 0) return 0;
  return static_cast<uint32_t>(cred.pid);
}

bool ReadWhole(int fd, uint8_t* buf, size_t n) {
  size_t got = 0;
  while (got < n) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, kAnswerWaitMs) <= 0) return false;
    const ssize_t r = recv(fd, buf + got, n - got, MSG_DONTWAIT);
    if (r < 0 && errno == EINTR) continue;
    // A result of 0 means the other end closed before all n bytes came.
    if (r <= 0) return false;
    got += static_cast<size_t>(r);
  }
  return true;
}

}  // namespace

std::string ChatSocketName(int32_t slot) { return "CHAT" + util::ZeroPad(slot, 4) + ".SOCK"; }

int ChatListen(int32_t slot) {
  sockaddr_un address;
  if (!SocketAddress(slot, address)) return -1;
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return -1;
  // A socket left by a node that ended on this record is only a name: no one listens there.
  struct stat st {};
  // Only a socket is removed; a file of another kind under this name stays, and bind then fails.
  if (lstat(address.sun_path, &st) == 0 && S_ISSOCK(st.st_mode)) unlink(address.sun_path);
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd, 4) != 0) {
    platform::TellSysop("cannot listen on " + ChatSocketName(slot) + ": " + std::strerror(errno) +
                        "; no chat between players on this node");
    close(fd);
    return -1;
  }
  // bind made the socket file under the umask; connecting takes write permission, which owner and
  // group get here.
  chmod(address.sun_path, 0660);
  return fd;
}

void ChatUnlisten(int fd, int32_t slot) {
  if (fd < 0) return;
  close(fd);
  unlink(ChatSocketName(slot).c_str());
}

bool ChatAnswerWaiting(int listenFd) {
  pollfd p{listenFd, POLLIN, 0};
  return poll(&p, 1, 0) == 1;
}

ChatAnswer ChatAcceptAnswer(int listenFd, uint32_t pid, uint64_t session, int& peer) {
  peer = -1;
  const int fd = accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
  if (fd < 0) return ChatAnswer::Stranger;
  // The pid is compared before a byte is read, so a foreign process cannot hold this node for
  // kAnswerWaitMs.
  uint8_t answer[kAnswerSize];
  // Only the node invited may answer: another process on the machine is sent away.
  if (PeerPid(fd) != pid || !ReadWhole(fd, answer, sizeof answer) || util::GetU64(answer) != session) {
    close(fd);
    return ChatAnswer::Stranger;
  }
  if (answer[8] != 'Y') {
    close(fd);
    return ChatAnswer::No;
  }
  peer = fd;
  return ChatAnswer::Yes;
}

int ChatSendAnswer(int32_t slot, uint32_t pid, uint64_t session, bool yes) {
  sockaddr_un address;
  if (!SocketAddress(slot, address)) return -1;
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  // For a connecting socket SO_PEERCRED names the process that called listen, so a socket taken
  // over by another process is refused.
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || PeerPid(fd) != pid) {
    close(fd);
    return -1;
  }
  uint8_t answer[kAnswerSize];
  util::PutU64(answer, session);
  answer[8] = yes ? 'Y' : 'N';
  // A no ends here: the inviter can still read the bytes already sent after this end closes.
  if (send(fd, answer, sizeof answer, MSG_NOSIGNAL) != static_cast<ssize_t>(sizeof answer) || !yes) {
    close(fd);
    return -1;
  }
  // Connecting and answering ran on a blocking socket, so a busy inviter was waited for; from here
  // a full buffer must not stall the chat.
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  return fd;
}

int ChatReceive(int fd) {
  uint8_t key = 0;
  for (;;) {
    const ssize_t n = recv(fd, &key, 1, MSG_DONTWAIT);
    // Keys are 0 to 255, so a key of 0 stays distinct from the negative results.
    if (n == 1) return key;
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return -1;
    return -2;
  }
}

void ChatSend(int fd, uint8_t key) {
  // Only an interrupted send is repeated; with a full buffer or a closed peer the key is dropped.
  while (send(fd, &key, 1, MSG_NOSIGNAL) < 0 && errno == EINTR) {
  }
}

}  // namespace services
