// order_v1.h - the flash order kestrel-fracture wrote before its iterated
// local search, the bench's yardstick ("time-v1").
#pragma once

#include <cstdint>
#include <vector>

#include "fracture/order.h"

std::vector<std::uint32_t> OrderFlashesV1(const std::vector<fracture::Flash>& flashes);
