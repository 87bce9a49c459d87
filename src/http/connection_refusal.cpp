#include "http/connection_refusal.h"

#include <sys/socket.h>
#include <unistd.h>

#include "http/http_message.h"

namespace lumotra {

void RefuseConnection(int fd, bool busy, const std::string& server_software) {
  if (busy) {
    // What the client sent already: left unread, it would turn the close into
    // a reset that can cost the client the answer.
    char request[16384];
    while (::recv(fd, request, sizeof request, MSG_DONTWAIT) > 0) {
    }
    const std::string body = DefaultBody(503, "Service Unavailable");
    const std::string answer = "HTTP/1.1 503 Service Unavailable\r\nServer: " + server_software +
                               "\r\nContent-Type: text/html\r\nContent-Length: " + std::to_string(body.size()) +
                               "\r\nConnection: close\r\n\r\n" + body;
    ::send(fd, answer.data(), answer.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    ::shutdown(fd, SHUT_WR);
  }
  ::close(fd);
}

}  // namespace lumotra
