// Closing a connection the server will not take. Threads: any (the accept thread).
#pragma once

#include <string>

namespace lumotra {

// Closes `fd` at once. With `busy`, the client is told "503 Service
// Unavailable" first, if its socket takes those bytes now (never a wait);
// otherwise it gets no answer (a flood's idle socket, which nobody reads).
void RefuseConnection(int fd, bool busy, const std::string& server_software);

}  // namespace lumotra
