// GBK to UTF-8 for the tools that show the libraries' texts: the public header's conversion, over a
// whole string (bytes that start no GBK character become U+FFFD).
#pragma once

#include <string>

#include "ZantuVextText.h"

namespace kdxtools {

inline std::string GbkToUtf8(const std::string& gbk) {
    return ZantuVextText::Utf8(gbk.data(), gbk.size());
}

}  // namespace kdxtools
