// path_internal.h - the parts of the path services that tests look at directly.
#pragma once

#include <string_view>

namespace host::dosimpl {

// Whether a statfs magic number (and, for FUSE, the mount's type such as
// "fuse.sshfs") names a network file system.
bool IsNetworkFsType(long magic, std::string_view fuseType);

}  // namespace host::dosimpl
