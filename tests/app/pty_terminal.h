// pty_terminal.h - runs a program under a pseudo-terminal (80x25 unless set) and reads the
// screen through a terminal emulator, as an operator at a terminal sees it.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "support/vterm_screen.h"

class PtyTerminal {
 public:
  PtyTerminal() = default;
  ~PtyTerminal();  // kills the program if it still runs
  PtyTerminal(const PtyTerminal&) = delete;
  PtyTerminal& operator=(const PtyTerminal&) = delete;

  // Starts argv[0] with the arguments in `dir`, with a small fixed environment
  // plus `env` ("NAME=value"). False when the program could not be started.
  bool Start(const std::vector<std::string>& argv, const std::string& dir,
             const std::vector<std::string>& env = {});

  void Send(std::string_view bytes);
  // Sends all of `bytes` even beyond what the pseudo-terminal holds at once,
  // reading the program's output meanwhile; false when it takes too long.
  bool SendAll(std::string_view bytes, int timeoutMs);
  // Before Start: the terminal's size (80x25 otherwise). After: a resize, as
  // a terminal window makes it (the program gets SIGWINCH).
  void Resize(int columns, int rows);
  // Before Start: a terminal in a locale that is not UTF-8.
  void UseUtf8(bool on) { vt_.SetUtf8(on); }
  bool CursorVisible() const { return vt_.CursorVisible(); }

  // Feeds the program's output to the emulator until `done` holds or
  // `timeoutMs` passes (bounded; never blocks longer). Returns done().
  bool WaitFor(const std::function<bool()>& done, int timeoutMs);
  bool WaitForText(std::string_view text, int timeoutMs);
  // Whether the terminal shows the program asking `question` as it waits for
  // the answer: the question ends just before the cursor, or, a question on
  // a line of its own, ends its row of the region above a cursor that has
  // nothing but blanks and frame lines left of it. Only then does a key typed
  // answer it: the program discards what was typed before it showed the
  // question.
  bool Asks(std::string_view question) const;
  bool WaitForQuestion(std::string_view question, int timeoutMs);
  // Waits for the program to end and drains its output; false on timeout.
  bool WaitExit(int timeoutMs);

  // 1-based, UTF-8, trailing blanks kept (80 cells).
  std::string Row(int row) const { return vt_.Row(row); }
  std::string ScreenText() const;  // the 25 rows of the frame, each ended by '\n'
  bool ScreenHas(std::string_view text) const;

  void Signal(int sig);
  // Closes the terminal, as a window that is shut or a line that drops: the
  // program's input ends and it is sent SIGHUP. The screen stays as it was.
  void HangUp();
  bool Exited() const { return exited_; }
  int ExitStatus() const { return status_; }  // as from waitpid
  const std::string& Output() const { return output_; }
  int MasterFd() const { return master_; }

 private:
  void Pump(int timeoutMs);  // one poll and read
  void Reap(bool block);

  pid_t pid_ = -1;
  int master_ = -1;
  bool exited_ = false;
  int status_ = 0;
  std::string output_;
  int columns_ = 80, rows_ = 25;
  test_support::VtScreen vt_;
};

// Whether the pseudo-terminal is in the normal (cooked, echoing) mode again.
bool TerminalIsCooked(int masterFd);
