// directory.cpp - the directory prompt and listing, the current directory and
// the remote-drive test.
#include "datafile/directory.h"

#include "console/errors.h"
#include "console/keyboard.h"
#include "console/regions.h"
#include "host/console.h"
#include "host/dos.h"

namespace {

constexpr std::uint8_t SearchAttributes = host::attr::ReadOnly | host::attr::Directory | host::attr::Archive;
// Entries start 16 columns apart and are cut to 14, so at least two blanks part them. The page
// size must stay a multiple of 3, since the pause prompt needs a fresh row: 48 entries fill 16
// rows.
constexpr std::size_t EntryWidth = 14;
constexpr int EntryColumns[3] = {2, 18, 34};
constexpr int EntriesPerPage = 48;

}  // namespace

// Each UTF-8 sequence becomes one screen byte, so widths count characters afterwards.
PathText ScreenName(std::string_view name) {
  PathText shown;
  std::size_t i = 0;
  while (i < name.size() && shown.size() < PathText::Capacity) {
    const auto b = static_cast<unsigned char>(name[i]);
    char32_t cp = 0;
    std::size_t len = 1;
    if (b < 0x80) {
      // Bytes C0, C1 and above F4 never start valid UTF-8. For E2 82 AC the lead gives 2 and the
      // two tails make it 0x82, then 0x20AC.
      cp = b;
    } else if (b >= 0xC2 && b <= 0xF4) {
      len = b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
      cp = b & (len == 2 ? 0x1F : len == 3 ? 0x0F : 0x07);
      bool valid = i + len <= name.size();
      for (std::size_t k = 1; valid && k < len; ++k) {
        const auto c = static_cast<unsigned char>(name[i + k]);
        valid = (c & 0xC0) == 0x80;
        cp = (cp << 6) | (c & 0x3F);
      }
      // Only the bad lead byte is skipped, so an intact character right after it is still decoded.
      if (!valid) {
        len = 1;
        cp = 0xFFFD;
      }
    } else {
      cp = 0xFFFD;
    }
    i += len;
    int ch = cp < 0x80 ? static_cast<int>(cp) : host::UnicodeToCp437(cp);
    // This also keeps codes 3, 12, 19 and a trailing CR out of names, which WriteMessage would
    // obey as controls.
    if (ch < 0x20 || ch == 0x7F) ch = '?';
    shown.push_back(static_cast<char>(ch));
  }
  return shown;
}

// With the working layout region 2 is 59 wide: the control and 58 characters remain. Without a
// region set nothing is cut.
Text ClearedMessageLine(std::string_view text) {
  Text t = "\x0c";
  t += text;
  const std::int16_t width = Regions != nullptr ? Regions->RegionWidth(2) : 0;
  if (width > 1) t.cut(static_cast<std::size_t>(width));  // the control and width - 1 characters
  return t;
}

namespace {

// The result is cleared first, so typed must not be a view of name itself.
template <std::size_t N>
bool ToFileSystemName(std::string_view typed, Str<N>& name) {
  name.clear();
  for (const char c : typed) {
    const auto b = static_cast<unsigned char>(c);
    const std::string_view utf8 = b < 0x80 ? std::string_view(&c, 1) : host::Cp437ToUtf8(b);
    // Tested before appending, so no character is ever split at the end.
    if (name.size() + utf8.size() > N) {
      name.clear();
      return false;
    }
    name.append(utf8);
  }
  return true;
}

}  // namespace

bool FileSystemName(std::string_view typed, PathText& name) { return ToFileSystemName(typed, name); }

// An empty result means either an empty name or one that did not fit; callers needing the
// difference use the other overload.
PathText FileSystemName(std::string_view typed) {
  PathText name;
  FileSystemName(typed, name);
  return name;
}

int ExpandSpec(std::string_view spec, PathText& full) {
  const int code = host::ExpandPath(spec, full);
  if (code != 0) return code;
  if (!spec.empty() && spec.back() == '/' && full.back() != '/') {
    if (full.size() >= PathText::Capacity) {
      full.clear();
      return host::dos::PathNotFound;
    }
    full += '/';
  }
  return 0;
}

SpecText AskDirectorySpec() {
  PathText dir;
  CurrentDirectory(dir);
  // CurrentDirectory never leaves dir empty, so back() has a character to read.
  if (dir.back() == '/') dir.pop_back();  // the root: "/" + "/*.*" would show "//*.*"
  Text prompt = "Directory spec [";
  prompt += ScreenName(dir);
  prompt += "/*.*] : ";
  host::WriteText(prompt);
  SpecText spec;
  // The result can be ignored: 255 characters of at most three bytes need 765, within the 1024 of
  // SpecText.
  ToFileSystemName(host::ReadLine(PathText::Capacity), spec);
  if (spec.empty()) spec = "*.*";
  return spec;
}

// Entries go to region 1 through WriteMessage, but prompts and line ends go to the current region,
// so region 1 must be current.
void ListDirectory(std::string_view spec, std::int16_t& result, bool pause) {
  PathText full;
  int code = ExpandSpec(spec, full);
  if (code != 0) {
    // Too long for a path: refused as it was typed, never cut and searched.
    result = static_cast<std::int16_t>(code);
    Text t = "   Invalid spec : ";
    t += DosErrorText(static_cast<std::uint16_t>(code));
    host::WriteText(t);
    host::EndLine();
    return;
  }
  host::SearchRec rec;
  code = host::FindFirst(full, SearchAttributes, rec);
  result = static_cast<std::int16_t>(code);
  if (code != 0) {
    if (code == host::dos::NoMoreFiles) {
      host::WriteText("   No matching files found ");
    } else {
      Text t = "   Invalid spec : '";
      t += ScreenName(full);
      t += "'";
      host::WriteText(t);
    }
    host::EndLine();
    return;
  }

  int shown = 0;
  for (; code == 0; code = host::FindNext(rec)) {
    // A plain file leaves 0 here whether or not its archive bit is set.
    const std::uint8_t kind = rec.attributes & ~host::attr::Archive;
    Text entry;
    if (kind == 0) {
      entry = ScreenName(rec.name);
    } else if (kind == host::attr::Directory) {
      if (rec.name == "." || rec.name == "..") continue;
      entry = "<";
      entry += ScreenName(rec.name);
      entry += ">";
    } else {
      continue;  // read-only, hidden, system and the like are not listed
    }
    entry.cut(EntryWidth);
    // Row 0 keeps the cursor's row, so three entries share a line until EndLine.
    WriteMessage(EntryColumns[shown % 3], 0, 1, entry);
    ++shown;
    if (shown % 3 == 0) host::EndLine();
    if (pause && shown % EntriesPerPage == 0) {
      // Keys typed earlier must not dismiss the prompt unseen.
      FlushTypeAhead();
      host::WriteText("   -- Press any key to continue listing --");
      ReadPlainKey();
      // Wipes the prompt, so that the next entries reuse its row.
      WriteMessage(1, 0, 1, "\x0c");
    }
  }
  host::EndLine();
}

// When the spec cannot be expanded, dir keeps the caller's value and is still shown.
void ShowDirectory(std::string_view spec, PathText& dir) {
  PathText full;
  // A path too long to hold is not moved to: a cut one would be an ancestor.
  if (ExpandSpec(spec, full) == 0) {
    PathText part, name, ext;
    host::SplitPath(full, part, name, ext);
    // Without its trailing separator; the root keeps its only one.
    if (part.size() > 1 && part.back() == '/') part.pop_back();
    // On failure this rewrites part with the directory really in force, so dir never names one
    // that was not entered.
    ChangeDirectory(part);
    dir = part;
  }
  Text t = " Directory : ";
  t += ScreenName(dir);
  WriteMessage(1, 3, 2, ClearedMessageLine(t));
}

void CurrentDirectory(PathText& dir) {
  PathText current;
  if (host::GetCurrentDirectory(current) == 0 && !current.empty()) {
    dir = current;
  } else {
    dir = ".";
  }
}

void ChangeDirectory(PathText& dir) {
  // The host:: qualifier matters: without it the function would call itself.
  if (host::ChangeDirectory(dir) != 0) CurrentDirectory(dir);
}

bool IsNetworkDrive(std::string_view path) { return host::IsNetworkFileSystem(path); }
