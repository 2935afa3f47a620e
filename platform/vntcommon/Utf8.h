#pragma once
// One UTF-8 encoder for Common's texts: the platform base's.

#include <string>

#include "base/Utf8Text.h"

namespace vnt::detail {

inline void appendUtf8(std::string& out, char32_t cp) { vntr::base::appendUtf8(out, cp); }

}  // namespace vnt::detail
