// The version of Jarvok: the text the start line shows and jarvok-check's --version names.
#pragma once

#include <string_view>

namespace jarvok {

inline constexpr std::string_view kVersionText = "V2.13Ca";

}  // namespace jarvok
