// A world's share card (`launcher_core::saves`): the PNG the interface drew, sent as base64 text
// (optionally a "data:image/png;base64," address), decoded with its size bounded while decoding,
// and the file name proposed for saving it. Nothing of the PNG past its signature is examined:
// the bytes are saved as they came. Pure functions.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/result.h"

namespace launcher_core::saves {

inline constexpr size_t kMaxShareCardBytes = 16u << 20;

struct ShareCardError {
  enum class Kind {
    BadText,   // a character outside base64, white space and "="
    TooLarge,  // more than kMaxShareCardBytes decoded
    NotPng,    // shorter than the PNG signature or not beginning with it
  };
  Kind kind = Kind::BadText;
  // "分享卡片图片数据格式无效", "分享卡片图片过大", "生成的分享卡片不是有效的 PNG 图片".
  std::string to_string() const;
};

// The card's bytes: the text trimmed, the data-address prefix (exactly as written) dropped, then
// standard base64 where white space is skipped and the first "=" ends the input.
Result<std::string, ShareCardError> decode_share_card(std::string_view text);

// The file name offered in the save dialog: characters a file name cannot hold and control
// characters become "_", white space and dots are trimmed from the ends, "orvi-world-card" when
// nothing is left, ".png" added unless it already ends so (any letter case).
std::string share_card_file_name(std::string_view suggested);

}  // namespace launcher_core::saves
