// directory.h - directory listing, the current directory and the remote-drive test.
#pragma once

#include <cstdint>
#include <string_view>

#include "host/str.h"

// Asks "Directory spec [<dir>/*.*] : "; an empty answer gives "*.*".
// Room for a typed spec in UTF-8 (up to three bytes for each of 255 typed
// characters), so that one too long for a path is refused by the listing, not cut.
using SpecText = Str<1024>;
SpecText AskDirectorySpec();
// Lists the plain files and directories matching spec in the work area, three
// to a row; result is the code of the first search (0 when something matched).
// With pause set the listing stops after every 48 entries for a key.
void ListDirectory(std::string_view spec, std::int16_t& result, bool pause);
// Makes the directory part of spec current, sets dir to it and shows it on
// message line 3.
void ShowDirectory(std::string_view spec, PathText& dir);
// The current directory, or "." when it cannot be read.
void CurrentDirectory(PathText& dir);
// Makes dir current; when that fails dir becomes the actual current directory.
void ChangeDirectory(PathText& dir);
// Whether the file system holding path is a network file system.
bool IsNetworkDrive(std::string_view path);

// Names cross between the keyboard and screen (code page 437) and the file
// system (UTF-8). A name for the screen: UTF-8 decoded into code page 437,
// with control characters and anything the code page lacks shown as "?".
PathText ScreenName(std::string_view name);
// A name typed at the keyboard, for the file system: code page 437 letters
// above 127 become their UTF-8 form. False (name empty) when that would not
// fit a PathText: the name is refused, never cut.
bool FileSystemName(std::string_view typed, PathText& name);
PathText FileSystemName(std::string_view typed);
// A directory spec as a full path; a spec ending in "/" keeps it, so that it
// stands for the directory's contents. Code 3 when the path is too long.
int ExpandSpec(std::string_view spec, PathText& full);
// The clear control followed by text cut to one less than the message
// region's width: a message line must never wrap or scroll its region.
Text ClearedMessageLine(std::string_view text);
