// command_prompt.cpp - the command prompt "*> ", its sixteen commands, the
// key reader that jogs the stage, the help list and the offset entry.
#include "app/command_prompt.h"

#include <string_view>

#include "app/progress_lines.h"
#include "app/version.h"
#include "console/errors.h"
#include "console/format.h"
#include "console/keyboard.h"
#include "console/regions.h"
#include "datafile/directory.h"
#include "datafile/reader.h"
#include "host/console.h"
#include "host/dos.h"
#include "host/pc.h"
#include "motion/axis_registers.h"
#include "motion/range.h"
#include "motion/status_panel.h"
#include "records/status_file.h"
#include "state/job_state.h"
#include "state/record.h"
#include "title/label_file.h"
#include "title/label_settings.h"

namespace {

// Letters stand in upper case only, and each key here needs its case in Execute. The '?' also ends
// the escape \x13: a D, E or F placed right after it would be read as another hex digit.
constexpr std::string_view CommandKeys("\x03\x0f\x13?DEFHINPRSTVX");

// The empty last entry ends the loop in ShowHelp, so new texts go before it and the array size
// grows with them.
constexpr std::string_view HelpLines[16] = {
    " ^C - abort job ",       " ^O - change X-Y offset",    " ^S - suspend job",
    "  D - directory",        "  E - exposure count",       "  F - file select",
    "H,? - help",             "  I - make mirror pattern",  "  N - network status",
    "  P - make pattern",     "  R - range change in XY",   "  S - shell to DOS ",
    "  T - title added to mask", "  V - version",           "  X - exit to DOS",
    "",
};

// Code 241 is the plus-minus sign in the PC character set, code page 437.
constexpr char PlusMinus = static_cast<char>(241);

// Only a to z change; control codes and digits pass through, so ^C, ^O and ^S still match after
// the conversion.
char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

void WriteLine(std::string_view text) {
  host::WriteText(text);
  host::EndLine();
}

void NoDataFile() { WriteLine("No open input data file"); }

void OffsetCommand() {
  Text line("Current X-Y stage offset : (");
  line += InchesText(XOffset);
  line += ",";
  line += InchesText(YOffset);
  line += ")";
  WriteLine(line);
  OffsetEntry('X', XOffset);
  OffsetEntry('Y', YOffset);
}

// The listing is shown only when ListDirectory leaves status at 0. Keys typed meanwhile are then
// dropped, so they cannot act as commands.
void DirectoryCommand() {
  const SpecText spec = AskDirectorySpec();
  std::int16_t status = 0;
  ListDirectory(spec, status, true);
  if (status == 0) ShowDirectory(spec, WorkDirectory);
  FlushTypeAhead();
}

// The total goes to the status progress and is also kept with the file's name; FileSelectCommand
// clears that second copy when another file is chosen.
void ExposureCountCommand() {
  if (!DataFile.IsOpen) return NoDataFile();
  WriteLine("Exposure count");
  std::int32_t count = 0;
  PrescanDataFile(count);
  StatusProgress.ExposuresTotal = count;
  SetCountedTotal(DataFile.Name, count);
}

void FileSelectCommand() {
  ClearCountedTotal();
  EndOfFile = false;
  DataFile.Name = "?";
  DataFile.Mode = 'I';
  SelectFileSlot(DataFile);
  Regions->ClearLine(1, 1, 2);
  ShowDataFileName(DataFile);
}

// Sets the orientation and ends the prompt through done; the job itself is not run here. Without
// an open file both Mirrored and done stay as they were.
void StartCommand(bool mirrored, bool& done) {
  if (!DataFile.IsOpen) return NoDataFile();
  Mirrored = mirrored;
  WriteLine(mirrored ? "Image pattern started " : "Pattern started ");
  done = true;
}

void RangeCommand() {
  Text ask("Range change in XY stage (%) [0..5]{");
  ask += IntToText(XYRangePercent, 1);
  ask += "} = ";
  host::WriteText(ask);
  // Type-ahead is dropped before and after the key, so the answer is one fresh key press and
  // nothing is left over for the next prompt.
  FlushTypeAhead();
  char c = ReadKeyWithJog();
  FlushTypeAhead();
  // Any other key keeps the old percentage. '3' gives 3, and the limits must be computed again at
  // once because they depend on it.
  if (c >= '0' && c <= '5') {
    XYRangePercent = static_cast<std::int16_t>(c - '0');
    ComputeXYRange();
  }
  Str<32> percent = IntToText(XYRangePercent, 1);
  Text shown;
  shown += PlusMinus;
  shown += percent;
  shown += "%";
  WriteLine(shown);
  // The side panel keeps a note while the range is widened.
  if (XYRangePercent == 0) {
    WriteMessage(1, 22, 3, "\x0c");
  } else {
    Text note("Allow XY");
    note += PlusMinus;
    note += percent;
    note += "%";
    WriteMessage(1, 22, 3, note);
  }
}

void ShellCommand() {
  host::WriteText("Shell to DOS [ press Y to continue ] ");
  FlushTypeAhead();
  if (Upper(ReadKeyWithJog()) != 'Y') {
    WriteLine("?");
    FlushTypeAhead();
    return;
  }
  Regions->ClearRegion(0);
  // The terminal is in its normal mode while the shell runs; the tick keeps running.
  const int code = host::RunCommandInterpreter();

  // The shell has written over the screen, so everything is drawn anew, frames first and their
  // contents after.
  host::ClearWindow();
  Regions->DrawFrames(ScreenColour & 0xFF, 0);
  DrawStatusPanel();
  CurrentDirectory(WorkDirectory);
  PathText spec = WorkDirectory;
  spec += "/*.*";
  ShowDirectory(spec, WorkDirectory);
  ShowDataFileName(DataFile);
  ShowDesired(true);
  ShowCurrent(true);
  if (code != 0) {
    Text failed("*> DOS shell error : ");
    failed += IntToText(code, 1);
    failed += '\r';
    WriteMessage(0, 0, 1, failed);
  } else {
    WriteMessage(0, 0, 1, "*> Returned from DOS\r");
  }
}

void TitleCommand() {
  LabelSettings.TitleOn = !LabelSettings.TitleOn;
  if (!LabelSettings.TitleOn) {
    ReleaseArmedLabel();
    WriteLine("Title feature turned OFF");
  } else {
    CreateLabelFile(LabelSettings);
  }
}

void VersionCommand() {
  WriteLine(VersionText());
  WriteLine("   Zelvanorquemat KESTREL for Mann 1600A");
  WriteLine("   English [inches] system ");
  Text irq("   PG interrupting through IRQ");
  irq += IntToText(static_cast<std::int16_t>(PgIrqLine), 1);
  WriteLine(irq);
  Text ports("   I/O using ports starting at ");
  ports += HexText(IoPortBase, 4);
  WriteLine(ports);
}

// Expects a key that passed IsCommandKey. It sets done but never clears it, which a preset command
// relies on. A new command needs a case here, its character in CommandKeys and a line in
// HelpLines.
void Execute(char key, bool& done) {
  switch (key) {
    case '\x03':
    case '\x13':
      WriteLine("Valid only when generating a pattern");
      break;
    case '\x0f':
      OffsetCommand();
      break;
    case '?':
    case 'H':
      ShowHelp();
      break;
    case 'D':
      DirectoryCommand();
      break;
    case 'E':
      ExposureCountCommand();
      break;
    case 'F':
      FileSelectCommand();
      break;
    case 'I':
      StartCommand(true, done);
      break;
    case 'N':
      WriteLine("Network status file information");
      ShowNetworkStatus();
      break;
    case 'P':
      StartCommand(false, done);
      break;
    case 'R':
      RangeCommand();
      break;
    case 'S':
      ShellCommand();
      break;
    case 'T':
      TitleCommand();
      break;
    case 'V':
      VersionCommand();
      break;
    case 'X':
      WriteLine("Exit");
      ExitRequested = true;
      done = true;
      break;
    default:
      break;
  }
}

}  // namespace

bool IsCommandKey(char key) { return key != 0 && CommandKeys.find(key) != std::string_view::npos; }

void CommandPrompt(char& preset) {
  bool done = false;
  do {
    host::EndLine();
    host::WriteText("*> ");
    ShowPromptLines();
    FlushTypeAhead();
    // A non-zero preset makes this the only pass, whatever the command does: preset P without an
    // open file prints its message and the prompt still returns. A preset that is no command key
    // falls through to the keyboard, again for one pass.
    done = preset != 0;
    const char key = IsCommandKey(preset) ? preset : Upper(ReadKeyWithJog());
    if (!IsCommandKey(key)) {
      host::WriteText("??");
      Beep(300, 300);
      host::MoveCursor(1, host::CursorRow());
    } else {
      // The trace of a failed job stands until the operator's next command.
      ClearPgErrorTrace();
      Execute(key, done);
    }
  } while (!done);
  // Cleared so that the next call asks the operator instead of repeating the command.
  preset = 0;
}

char ReadKeyWithJog() {
  for (;;) {
    ShowCurrent(false);
    if (!KeyWaiting()) {
      host::KeyIdle();
      continue;
    }
    const int key = host::ReadKeyCode();
    // A 0 announces an extended key, whose second code must be read here too. Left in the queue,
    // arrow up (72) would come back as 'H' and arrow down (80) as 'P', which starts a pattern.
    if (key != 0) return static_cast<char>(key);
    int step = 0;
    Reg16* axis = nullptr;
    // The PC codes 77, 75, 72 and 80 are right, left, up and down. Other extended keys leave axis
    // null and are swallowed.
    switch (host::ReadKeyCode()) {
      case 77: axis = &Axes.xcur; step = 100; break;
      case 75: axis = &Axes.xcur; step = -100; break;
      case 72: axis = &Axes.ycur; step = 100; break;
      case 80: axis = &Axes.ycur; step = -100; break;
      default: break;
    }
    if (axis != nullptr) {
      // The stage model also stores the counters on every tick: jog between ticks.
      host::DisableInterrupts();
      // The sum is wrapped to 16 bits, so a jog past the end of the register's range comes round
      // at the other end.
      axis->store(Wrap16(axis->load() + step));
      host::EnableInterrupts();
    }
  }
}

// Odd entries go to column 4 and even ones to column 32 of the same row, so the line ends only
// after an even entry. With 15 texts the last is odd and needs the extra line end below.
void ShowHelp() {
  WriteLine("Help");
  bool oddLast = false;
  for (int n = 1; !HelpLines[n - 1].empty(); ++n) {
    const bool odd = (n % 2) == 1;
    host::MoveCursor(odd ? 4 : 32, host::CursorRow());
    host::WriteText(HelpLines[n - 1]);
    if (!odd) host::EndLine();
    oddLast = odd;
  }
  if (oddLast) host::EndLine();
}

void OffsetEntry(char axis, std::int32_t& offset) {
  Text ask("   ");
  ask += axis;
  ask += " - axis offset = ";
  host::WriteText(ask);
  // The place after the question is remembered so that each new attempt erases and overwrites the
  // rejected one.
  const int column = host::CursorColumn();
  const int row = host::CursorRow();
  for (;;) {
    host::MoveCursor(column, row);
    host::ClearToEndOfLine();
    Str<79> text = ReadNumberText();
    if (text.empty()) break;  // the offset stays as it was
    long double inches = 0;
    if (!RealFromText(text, inches)) continue;
    std::optional<std::int32_t> counts = CountsFromInches(inches);
    if (!counts) continue;  // a count beyond 32 bits is asked again
    offset = *counts;
    break;
  }
  // The entry is replaced by the stored offset, so the operator sees the value in force, also
  // after an empty entry.
  host::MoveCursor(column, row);
  host::WriteText(InchesText(offset));
  host::EndLine();
}

