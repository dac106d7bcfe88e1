#pragma once

#include <string>

namespace serve {

// ctl follow on a connection to the server that has said hello: asks to follow the board's
// log and copies it to standard output as it comes, a line at a time, until the server
// ends the connection (it quit: status 0) or refuses (status 2).
int follow_log(int fd, const std::string& socket);

}  // namespace serve
