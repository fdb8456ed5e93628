/*
 * Checks how launcher failures turn into an AppError: its code, message and detail, its JSON form
 * and the named values used to word it. Failures arrive as an error chain, as a module's own error
 * converted to a chain, or as a list of failed files, and the expectations compare exact texts for
 * most of them. Several mapping functions write a log record while they build the error, so tests
 * that look at logging create their LogCapture before the first conversion. Later counts therefore
 * include the records of earlier calls in the same test.
 */
#include <gtest/gtest.h>

#include <system_error>
#include <vector>

#include "app/error.h"
#include "core/config/settings_store.h"
#include "core/fs/atomic.h"
#include "core/paths.h"
#include "app/log_capture.h"

using namespace launcher_app;

TEST(AppError, RoundTripsThroughItsJsonForm) {
  // The cases differ in their detail: absent, filled and empty. An absent detail is written as
  // null and an empty one as "", and reading back must keep the two apart.
  const AppError cases[] = {
      AppError::make("instance.not_found", "找不到这个实例，可能已经被删除"),
      AppError::make("x.y", "带 \"引号\" 和 \\ 以及\n换行").with_detail("a ← b"),
      AppError::make("x.empty", "m").with_detail(""),
  };
  EXPECT_EQ(cases[0].to_json(), R"({"code":"instance.not_found","message":"找不到这个实例，可能已经被删除","detail":null})");
  EXPECT_EQ(cases[2].to_json(), R"({"code":"x.empty","message":"m","detail":""})");
  for (const auto& e : cases) {
    // The second case holds quotes, a backslash and a line break, so it compares equal only if
    // escaping and unescaping agree.
    auto back = AppError::from_json(e.to_json());
    ASSERT_TRUE(back.has_value()) << e.to_json();
    EXPECT_EQ(*back, e);
  }
  // Other shapes are not an AppError.
  for (const char* bad : {R"({"code":"a"})", R"("Command x not found")", R"({"code":1,"message":"b","detail":null})",
                          "[]", "nope"}) {
    // In turn: missing keys, a bare string, a code of the wrong type, an array, and text that is
    // no JSON. The result is an empty optional, not an exception.
    EXPECT_FALSE(AppError::from_json(bad).has_value()) << bad;
  }
}

TEST(AppError, FromErrorTakesTheOwnTextAsMessageAndTheChainAsDetail) {
  orvi_test::LogCapture logs;
  // A chain without causes still fills the detail, with the same text as the message.
  auto lone = AppError::from_error("content.failed", ErrorChain::of("保存文件失败"));
  EXPECT_EQ(lone.message, "保存文件失败");
  EXPECT_EQ(lone.detail, "保存文件失败");

  // Only the head of the chain becomes the message. The detail joins the head and both causes, so
  // the path and the system's text stay out of the message.
  auto nested = AppError::from_error("settings.save_failed",
                                     ErrorChain::of("保存设置失败", {"写入文件失败：/x/settings.json", "No space left on device"}));
  EXPECT_EQ(nested.message, "保存设置失败");
  EXPECT_EQ(nested.detail, "保存设置失败 ← 写入文件失败：/x/settings.json ← No space left on device");
  EXPECT_EQ(error_chain_text(ErrorChain::of("a", {"b"})), "a \u2190 b");

  auto records = logs.records();
  // One record for each of the two from_error calls; error_chain_text adds none. This must be an
  // ASSERT, since records[1] is read next.
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[1].level, launcher_core::log::Level::Error);
  EXPECT_EQ(records[1].target, "launcher_app_lib::error");
  EXPECT_EQ(records[1].message, "命令失败");
  EXPECT_EQ(records[1].field("code"), "settings.save_failed");
  EXPECT_EQ(records[1].field("error"), *nested.detail);

  // A second with_detail replaces the first text; it does not append to it.
  auto twice = AppError::make("a.b", "m").with_detail("first").with_detail("second");
  EXPECT_EQ(twice.detail, "second");

  // Unlike from_error, this gives a fixed code and message, so "window gone" shows up in the
  // detail alone.
  auto internal = app_error_internal(ErrorChain::of("window gone", {"os error"}));
  EXPECT_EQ(internal.code, "app.internal");
  EXPECT_EQ(internal.message, "启动器内部出错了，请重试；反复出现请导出日志反馈");
  EXPECT_EQ(internal.detail, "window gone ← os error");

  EXPECT_EQ(logs.records().back().message, "窗口或运行时操作失败");

  auto cancelled = cancelled_error();
  EXPECT_EQ(cancelled.to_json(), R"({"code":"job.cancelled","message":"已取消","detail":null})");
}

TEST(AppError, DetailIsAlwaysRedacted) {
  orvi_test::LogCapture logs;
  // Masking is checked on both routes into the detail: from_error with a token inside a JSON body,
  // and with_detail with a header line.
  auto e = AppError::from_error("auth.failed",
                                ErrorChain::of("令牌刷新失败", {R"(body {"access_token":"eyJabc.def.ghi","expires_in":3600})"}));
  ASSERT_TRUE(e.detail);
  EXPECT_EQ(e.detail->find("eyJabc"), std::string::npos) << *e.detail;
  EXPECT_NE(e.detail->find("<redacted>"), std::string::npos) << *e.detail;
  // Only the secret value is replaced. The neighbouring key has to survive, or the detail would
  // lose its use for diagnosis.
  EXPECT_NE(e.detail->find("expires_in"), std::string::npos) << *e.detail;
  auto set = AppError::make("a.b", "m").with_detail("Authorization: Bearer abcdefghijklmnop");
  EXPECT_EQ(set.detail->find("abcdefghijklmnop"), std::string::npos) << *set.detail;
}

TEST(AppError, DownloadFailureMapping) {
  orvi_test::LogCapture logs;
  // The carrier says 3 files while the rows hold other numbers. This shows that the count in a
  // message comes from the failure list and the carrier's text goes to the detail.
  const ErrorChain carrier = ErrorChain::of("有 3 个文件下载失败");
  using F = FileFailureView;
  // These codes go in as the third value of a failure. Rows without one are told apart by how
  // their text begins.
  const auto full = std::make_error_code(std::errc::no_space_on_device);
  const auto too_long = std::make_error_code(std::errc::filename_too_long);
  const auto io = std::make_error_code(std::errc::io_error);
  // Each row is a failure list with its expected result, and several rows mix kinds to fix which
  // one wins. In the full disk row, two of three failures carry the code, so the message counts 2
  // and names "/g/assets/objects/ab", the parent of the first of those two, not of the timed-out
  // file.
  struct Case {
    const char* what;
    std::vector<F> failures;
    std::string code, message, detail;
  } cases[] = {
      {"refusal wins over integrity",
       {{"/g/mods/a.jar", "大小不对：应为 1，实际 2"}, {"/g/mods/b.jar", "下载源拒绝了启动器的凭据（403）"}},
       "curseforge.denied", "CurseForge 拒绝了下载：启动器的 API Key 可能无效或被撤销，请更新启动器", "有 3 个文件下载失败"},
      {"one integrity failure among others names that file",
       {{"/g/a.jar", "连接超时"}, {"/g/mods/b.jar", "SHA-1 校验失败：应为 x"}, {"/g/c.jar", "连接重置"}},
       "download.integrity", "文件「b.jar」未通过完整性校验，请重试下载", "b.jar：SHA-1 校验失败：应为 x"},
      {"prefix only at the start, and not shorter than the prefix",
       {{"/g/a.jar", "错误：大小不对：1"}, {"/g/b.jar", "大小不对"}},
       "download.failed", "有 2 个文件下载失败，请检查网络后重试", "有 3 个文件下载失败"},
      {"empty list", {}, "download.failed", "有 0 个文件下载失败，请检查网络后重试", "有 3 个文件下载失败"},
      {"no file name", {{"/", "文件结构异常：坏的 zip"}},
       "download.integrity", "文件「」未通过完整性校验，请重试下载", "：文件结构异常：坏的 zip"},
      {"a full disk is named with the first file's folder, not the network",
       {{"/g/a.jar", "连接超时"}, {"/g/assets/objects/ab/ab12", "写入失败：No space left on device", full},
        {"/g/assets/objects/cd/cd34", "无法写入临时文件：No space left on device", full}},
       "download.disk_full", "磁盘空间不足：有 2 个文件没能写入「/g/assets/objects/ab」，请释放磁盘空间后重试",
       "有 3 个文件下载失败"},
      {"a name too long, at a folder or a file",
       {{"/g/assets/indexes/" + std::string(300, 'x') + ".json", "无法创建目录：File name too long", too_long}},
       "download.name_too_long", "文件名或路径太长：有 1 个文件没能写入「/g/assets/indexes」，系统不允许这么长的名字",
       "有 3 个文件下载失败"},
      {"another disk error keeps the plain summary", {{"/g/a.jar", "写入失败：Input/output error", io}},
       "download.failed", "有 1 个文件下载失败，请检查网络后重试", "有 3 个文件下载失败"},
      {"a body of no known length past the cap names its file",
       {{"/g/a.jar", "连接超时"}, {"/g/mods/big.zip", "下载源没有给出文件大小，发来的内容超过了上限（4294967296 字节）"}},
       "download.too_large", "「big.zip」的下载源没有给出文件大小，发来的内容超过了 4 GB 的上限，已停止下载",
       "有 3 个文件下载失败"},
  };
  for (const auto& c : cases) {
    auto e = app_error_from_download_error(c.failures, carrier);
    EXPECT_EQ(e.code, c.code) << c.what;
    EXPECT_EQ(e.message, c.message) << c.what;
    EXPECT_EQ(e.detail, c.detail) << c.what;
  }

  // The interface words a disk failure with the same count and folder.
  const auto disk = app_error_from_download_error(std::vector<F>{{"/g/v/v.jar", "写入失败", full}}, carrier);
  // The values travel as strings under the key "error.backend." plus the code. For "/g/v/v.jar"
  // the folder is its parent, "/g/v".
  EXPECT_EQ(disk.local_text(), (launcher_core::LocalText{"error.backend.download.disk_full", {{"count", "1"}, {"folder", "/g/v"}}}));
  // "args" follows the detail only when the error has values; the JSON forms expected in the tests
  // above end at the detail.
  EXPECT_EQ(disk.to_json(), R"({"code":"download.disk_full","message":"磁盘空间不足：有 1 个文件没能写入「/g/v」，请释放磁盘空间后重试",)"
                            R"("detail":"有 3 个文件下载失败","args":{"count":"1","folder":"/g/v"}})");
  EXPECT_EQ(AppError::from_json(disk.to_json()), disk);
  const auto capped = app_error_from_download_error(
      std::vector<F>{{"/g/p.zip", "下载源没有给出文件大小，发来的内容超过了上限（4294967296 字节）"}}, carrier);
  // The byte count in the text becomes whole gigabytes: 4294967296 / 1073741824 = 4. The file is
  // given by its last path part.
  EXPECT_EQ(capped.local_text(), (launcher_core::LocalText{"error.backend.download.too_large", {{"file", "p.zip"}, {"gb", "4"}}}));

  // Only the refusal logs, with its own line.
  auto records = logs.records();
  // The capture spans the whole table and the two calls after it, so the one record comes from the
  // row with the 403 refusal.
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].message, "下载被拒绝");

  std::vector<F> seven;
  // With several integrity failures the message names the first file and counts all 7, while the
  // detail stops after five lines, so f6 and f7 appear only in the count.
  for (int i = 1; i <= 7; ++i) seven.push_back({"/g/f" + std::to_string(i) + ".jar", "大小不对：" + std::to_string(i)});
  auto e = app_error_from_download_error(seven, carrier);
  EXPECT_EQ(e.code, "download.integrity");
  EXPECT_EQ(e.message, "「f1.jar」等 7 个文件未通过完整性校验，请重试下载");
  EXPECT_EQ(e.detail, "f1.jar：大小不对：1\nf2.jar：大小不对：2\nf3.jar：大小不对：3\nf4.jar：大小不对：4\nf5.jar：大小不对：5");
}

namespace sample_module {
// from_error takes this type because to_error_chain stands in the same namespace and is found
// through its argument. Moving that function to another namespace would stop the call from
// compiling.
struct DiskError {
  std::string path;
};
// The path is part of the head, so it reaches the message; the cause is seen in the detail only.
launcher_app::ErrorChain to_error_chain(const DiskError& e) {
  return launcher_app::ErrorChain::of("文件操作失败：" + e.path, {"Permission denied"});
}
}  // namespace sample_module

TEST(AppError, ModuleErrorsPlugInThroughTheirChain) {
  auto e = AppError::from_error("modpack.failed", sample_module::DiskError{"/x"});
  EXPECT_EQ(e.message, "文件操作失败：/x");
  EXPECT_EQ(e.detail, "文件操作失败：/x ← Permission denied");
}

TEST(AppError, CoreErrorsGiveTheirChains) {
  orvi_test::LogCapture logs;
  using launcher_core::paths::SafePathError;
  using launcher_core::fs::atomic::JsonWriteError;
  // This error's chain has a single link, which is why detail and message are equal.
  auto path = AppError::from_error("path.unsafe", SafePathError{SafePathError::Kind::ParentDir, "../x"});
  EXPECT_EQ(path.message, "不允许用 .. 跳出目录：../x");
  EXPECT_EQ(path.detail, path.message);

  auto write = AppError::from_error(
      "content.failed", JsonWriteError::io("/g/settings.json", std::make_error_code(std::errc::no_space_on_device)));
  EXPECT_EQ(write.message, "写入文件失败：/g/settings.json");
  // Searching backwards from position 0 tests for a prefix. The rest is the system's own wording
  // of the error code, which differs between platforms, so it is not compared.
  EXPECT_EQ(write.detail->rfind(write.message + " \u2190 ", 0), 0u) << *write.detail;
}

TEST(AppError, SettingsFailuresAreOneCodeWithTheFileInTheDetail) {
  orvi_test::LogCapture logs;
  using launcher_core::config::SettingsError;
  using launcher_core::fs::atomic::JsonWriteError;
  auto io = JsonWriteError::io("/ro/settings.json", std::make_error_code(std::errc::read_only_file_system));
  auto e = app_error_from_settings_error(SettingsError{SettingsError::Kind::Write, io.to_string(), io});
  EXPECT_EQ(e.code, "settings.save_failed");
  // The message is a fixed sentence here, not the head of the chain. The head, "保存设置失败", opens the
  // detail instead.
  EXPECT_EQ(e.message, "保存设置失败，请检查磁盘空间是否足够");
  EXPECT_EQ(e.detail->rfind("保存设置失败 \u2190 写入文件失败：/ro/settings.json \u2190 ", 0), 0u) << *e.detail;
  auto records = logs.records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].message, "设置读写失败");
  EXPECT_EQ(records[0].field("error"), *e.detail);

  // A failed read shares the code of a failed write. With no write error attached, the detail is
  // the head for reading followed by the given text.
  auto read = app_error_from_settings_error(SettingsError{SettingsError::Kind::Read, "文件内容不是合法的 JSON：/x", {}});
  EXPECT_EQ(read.code, "settings.save_failed");
  EXPECT_EQ(read.detail, "读取设置失败 ← 文件内容不是合法的 JSON：/x");
}
