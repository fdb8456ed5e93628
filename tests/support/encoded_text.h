// Text as the system of another country saved it: UTF-8 written in a legacy encoding by ICU's
// converter, for files of mods made on such systems.
#pragma once

#include <string>
#include <string_view>

#include <unicode/ucnv.h>

namespace orvi_test {

// `utf8` in the encoding ICU names `charset` ("GBK", "windows-1252", ...); empty when it cannot be.
inline std::string encoded_as(const char* charset, std::string_view utf8) {
  UErrorCode status = U_ZERO_ERROR;
  std::string out(utf8.size() * 4 + 4, '\0');
  const int32_t n = ucnv_convert(charset, "UTF-8", out.data(), static_cast<int32_t>(out.size()), utf8.data(),
                                 static_cast<int32_t>(utf8.size()), &status);
  if (U_FAILURE(status)) return {};
  out.resize(static_cast<size_t>(n));
  return out;
}

}  // namespace orvi_test
