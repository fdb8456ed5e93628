// Every error code the launcher can answer with has its text in both of the interface's languages
// (ui/src/i18n/locales/errors.en.json and errors.zh-CN.json, read as error.backend.<code>). The
// codes are walked in the sources: each "<domain>.<reason>" text literal of a known domain is a
// code, except the file names that look like one ("settings.json", "memory.max").
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <string>

#include "orvi_test_paths.h"
#include "support/temp_dir.h"

namespace {

const std::set<std::string> kErrorDomains = {
    "accounts", "app",     "auth",    "background", "backup",      "content", "curseforge", "dialog",
    "download", "drop",    "export",  "favorites",  "folder",      "foreign", "install",    "instance",
    "java",     "job",     "jobs",    "launch",     "linked",      "map",     "memory",     "modpack",
    "network",  "notes",   "path",    "screenshots", "server",     "settings", "share_card", "shortcut",
    "skin",     "storage", "sync",    "updates",    "upgrade",     "world"};

// Literals of a code's shape that name files, hosts or kernel entries.
const std::set<std::string> kNameEndings = {"json", "md",  "cfg", "lock", "sock", "exe", "com", "net",  "png",
                                            "txt",  "zip", "jar", "log",  "toml", "dat", "db",  "tmp", "current",
                                            "max",  "properties"};

std::set<std::string> codes_in_sources() {
  std::set<std::string> codes;
  const std::regex literal(R"re("([a-z_]+)\.([a-z_]+)")re");
  for (const auto& entry : std::filesystem::recursive_directory_iterator(std::string(ORVI_SOURCE_DIR) + "/src")) {
    const auto ext = entry.path().extension();
    if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".h")) continue;
    const std::string text = orvi_test::read_file(entry.path());
    for (std::sregex_iterator it(text.begin(), text.end(), literal), end; it != end; ++it) {
      if (kErrorDomains.count((*it)[1]) != 0 && kNameEndings.count((*it)[2]) == 0) codes.insert((*it)[1].str() + "." + (*it)[2].str());
    }
  }
  return codes;
}

nlohmann::json error_texts(const std::string& language) {
  const auto path = std::string(ORVI_SOURCE_DIR) + "/ui/src/i18n/locales/errors." + language + ".json";
  return nlohmann::json::parse(orvi_test::read_file(path));
}

}  // namespace

TEST(ErrorTexts, EveryErrorCodeHasAnEnglishAndAChineseText) {
  const std::set<std::string> codes = codes_in_sources();
  // The walk finds the codes of the accounts, the sign-in, the launch and the settings at least.
  for (const char* known : {"auth.app_unavailable", "launch.failed", "settings.invalid_client_id", "app.internal"})
    EXPECT_EQ(codes.count(known), 1u) << known;
  EXPECT_EQ(codes.count("settings.json"), 0u);

  for (const char* language : {"en", "zh-CN"}) {
    const nlohmann::json texts = error_texts(language);
    for (const auto& code : codes) {
      const auto dot = code.find('.');
      const auto domain = texts.find(code.substr(0, dot));
      const bool found = domain != texts.end() && domain->contains(code.substr(dot + 1)) &&
                         (*domain)[code.substr(dot + 1)].is_string() &&
                         !(*domain)[code.substr(dot + 1)].get<std::string>().empty();
      EXPECT_TRUE(found) << code << " has no text in errors." << language << ".json";
    }
  }
}
