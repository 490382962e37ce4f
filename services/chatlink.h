// The line between two nodes of one machine in a chat between their players: a Unix socket
// in the data directory that the inviting node listens on. Each side checks by the kernel's
// word (SO_PEERCRED) that the other end is the process the node table names.
#pragma once
#include <cstdint>
#include <string>

namespace services {

// The socket of the node on record slot of NODES.DAT.
std::string ChatSocketName(int32_t slot);
// Listens for the invited node; -1 (the sysop told why) when the socket cannot be made.
int ChatListen(int32_t slot);
// Gives the socket up.
void ChatUnlisten(int fd, int32_t slot);

// Whether a connection waits on the listening socket.
bool ChatAnswerWaiting(int listenFd);
// The invited node's answer as the inviting node takes it from a connection.
enum class ChatAnswer { Yes, No, Stranger };
// Takes a connection that is waiting on listenFd: the invited node's answer, when it comes
// from process pid with the inviter's session; its descriptor in peer when the answer is yes.
ChatAnswer ChatAcceptAnswer(int listenFd, uint32_t pid, uint64_t session, int& peer);
// Connects to the inviting node on slot, which must be process pid, and gives it the answer
// with the inviter's session; the descriptor when the chat starts, -1 when the inviter is
// gone or the answer was no.
int ChatSendAnswer(int32_t slot, uint32_t pid, uint64_t session, bool yes);

// One key of the other node: -1 while none waits, -2 once it has gone.
int ChatReceive(int fd);
// One key to the other node; a node that has gone is seen at the next ChatReceive.
void ChatSend(int fd, uint8_t key);

}  // namespace services
