// The beginnings of the download engine's per-file failure texts that other code recognises: a
// download source that refused the launcher's credentials, the three integrity failures, and a
// body of no known length that ran past the cap. The
// engine writes its texts from these constants and the command layer matches on them, so the two
// can never drift apart.
#pragma once

#include <string_view>

namespace launcher_core::net::failure_texts {

inline constexpr std::string_view kRefusalPrefix = "下载源拒绝了启动器的凭据";
inline constexpr std::string_view kSizeMismatchPrefix = "大小不对：";
inline constexpr std::string_view kSha1MismatchPrefix = "SHA-1 校验失败：";
inline constexpr std::string_view kStructurePrefix = "文件结构异常：";
inline constexpr std::string_view kUnknownLengthCapPrefix = "下载源没有给出文件大小，发来的内容超过了上限";
inline constexpr std::string_view kIntegrityPrefixes[] = {kSizeMismatchPrefix, kSha1MismatchPrefix, kStructurePrefix};

}  // namespace launcher_core::net::failure_texts
