// path_internal.h - the parts of the path services that tests look at directly.
#pragma once

#include <string_view>

#include "host/str.h"

namespace host::dosimpl {

// Whether a statfs magic number (and, for FUSE, the mount's type such as
// "fuse.sshfs") names a network file system.
bool IsNetworkFsType(long magic, std::string_view fuseType);

// One line of /proc/self/mountinfo: when it is the mount of `device`
// ("major:minor"), sets `type` to its file system type and gives true.
bool MountInfoType(std::string_view line, std::string_view device, Str<63>& type);

}  // namespace host::dosimpl
