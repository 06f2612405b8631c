// GBK (read as GB18030, its superset) to UTF-8 for the tools that show the libraries' texts. Text that
// does not convert comes back unchanged.
#pragma once

#include <iconv.h>

#include <string>

namespace kdxtools {

inline std::string GbkToUtf8(const std::string& gbk) {
    iconv_t convert = iconv_open("UTF-8", "GB18030");
    if (convert == reinterpret_cast<iconv_t>(-1)) return gbk;
    std::string out(gbk.size() * 2 + 4, '\0');  // a GBK character of 2 bytes is at most 3 in UTF-8
    char* in = const_cast<char*>(gbk.data());
    size_t inLeft = gbk.size();
    char* to = out.data();
    size_t outLeft = out.size();
    const bool ok = iconv(convert, &in, &inLeft, &to, &outLeft) != static_cast<size_t>(-1);
    iconv_close(convert);
    if (!ok) return gbk;
    out.resize(out.size() - outLeft);
    return out;
}

}  // namespace kdxtools
