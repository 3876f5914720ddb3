// dir_match.h - the DOS wildcard test of the directory search, on its own so
// that its cases can be checked name by name.
#pragma once

#include <string_view>

namespace host::dosimpl {

// DOS wildcard meaning, without the 8.3 name limits, letters compared without
// regard to case: "*" and "*.*" match every name; "*" matches any run of
// characters, dots included; "?" matches one character other than a dot, or
// nothing at the end of the name or before its dot ("PAT?.DAT" takes
// PAT.DAT); a pattern ending in ".*" also takes names without an extension
// ("PAT.*" takes PAT), one ending in a lone "." only names without a dot.
bool MatchesDosWildcard(std::string_view pattern, std::string_view name);

}  // namespace host::dosimpl
