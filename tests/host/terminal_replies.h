// terminal_replies.h - the replies and reports terminals send, shared by the
// key parser's tests and the terminal presenter's.
#pragma once

#include <string>
#include <vector>

struct TerminalReply {
  const char* what;
  std::string bytes;
  bool utf8Only = false;  // the 8-bit form a UTF-8 terminal sends
};

const std::vector<TerminalReply>& TerminalReplies();
