/*
 * Turns a map installation error into its Chinese message: Content and BadArchive include detail
 * carried by the error, while the other kinds give fixed sentences.
 */
#include "core/content/identify/records.h"

namespace launcher_core::content::maps {

std::string map_error_fmt(const MapError& e) {
  switch (e.kind) {
    case MapError::Kind::Content: return e.content.to_string();
    case MapError::Kind::Download: return "下载地图失败";
    case MapError::Kind::Manual: return "这张地图的作者不允许第三方启动器下载，请到 CurseForge 页面手动下载";
    case MapError::Kind::NoWorld: return "压缩包里没有找到存档（level.dat）";
    case MapError::Kind::TooLarge: return "地图解压出来太大了（超过 4 GB），停止安装";
    case MapError::Kind::Unsafe: return "地图压缩包里有不安全的路径";
    case MapError::Kind::BadArchive: return "地图压缩包坏了：" + e.text;
    case MapError::Kind::Io: return "读写存档文件夹失败";
  }
  // Reached only for a kind outside the listed cases, which then reads like Io.
  return "读写存档文件夹失败";
}

}  // namespace launcher_core::content::maps
