// The fixed table of the filter fuzz targets: one field of every comparable type, a memo
// field, and a few record images (one all blank).
#pragma once

#include <cstdint>
#include <vector>

#include "engine/data/data_file_format.h"

namespace filterfuzz {

const std::vector<tarn::TFieldDescriptor>& Fields();
const std::vector<std::vector<uint8_t>>& Records();

}  // namespace filterfuzz
