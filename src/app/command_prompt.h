// command_prompt.h - the operator's command prompt "*> " and its commands.
#pragma once

#include <cstdint>
#include <string_view>

// Runs commands until one starts a job (I or P with an open data file) or X
// is given; with a non-zero preset it runs that one command without asking.
// The preset is 0 on return.
void CommandPrompt(char& preset);

// Waits for a key that is not an extended key and returns it; arrow keys
// pressed meanwhile move the stage counters by 100 counts.
char ReadKeyWithJog();

// The help list: 15 texts in two columns on 8 lines.
void ShowHelp();

// Asks for one axis offset in inches until the entry is a number whose count
// fits 32 bits; an empty entry keeps the offset.
void OffsetEntry(char axis, std::int32_t& offset);

// Whether key is one of the 16 command characters (letters in upper case).
bool IsCommandKey(char key);
