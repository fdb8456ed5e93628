// Every error code the launcher can answer with has its text in both of the interface's languages
// (ui/src/i18n/locales/errors.en.json and errors.zh-CN.json, read as error.backend.<code>). The
// codes are walked in the sources: the domains are those a code is made with (an `AppError` made
// or mapped, a code returned or chosen by kind), and each "<domain>.<reason>" text literal of such
// a domain is a code, except the file names that look like one ("settings.json", "memory.max").
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "orvi_test_paths.h"
#include "support/temp_dir.h"

namespace {

// The ways a code is made: AppError::make / from_error, `return "x.y";` of a mapping, a
// `{Kind::K, "x.y", ...}` record, and a code chosen by a condition.
const std::regex kCodeMakers[] = {
    std::regex(R"re((?:AppError::make|from_error)\(\s*"([a-z_]+)\.[a-z_]+")re"),
    std::regex(R"re(return "([a-z_]+)\.[a-z_]+";)re"),
    std::regex(R"re(Kind::\w+, "([a-z_]+)\.[a-z_]+")re"),
    std::regex(R"re(\? "([a-z_]+)\.[a-z_]+" :)re"),
};

// Literals of a code's shape that are no codes: an error category's name.
const std::set<std::string> kNotCodes = {"orvi.cancelled", "orvi.read_file"};

// Literals of a code's shape that name files, hosts or kernel entries.
const std::set<std::string> kNameEndings = {"json", "md",  "cfg", "lock", "sock", "exe", "com", "net",  "png",
                                            "txt",  "zip", "jar", "log",  "toml", "dat", "db",  "tmp", "current",
                                            "max",  "properties"};

std::set<std::string> codes_in_sources() {
  std::vector<std::string> sources;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(std::string(ORVI_SOURCE_DIR) + "/src")) {
    const auto ext = entry.path().extension();
    if (entry.is_regular_file() && (ext == ".cpp" || ext == ".h")) sources.push_back(orvi_test::read_file(entry.path()));
  }
  std::set<std::string> domains;
  for (const auto& text : sources)
    for (const auto& maker : kCodeMakers)
      for (std::sregex_iterator it(text.begin(), text.end(), maker), end; it != end; ++it) domains.insert((*it)[1].str());
  std::set<std::string> codes;
  const std::regex literal(R"re("([a-z_]+)\.([a-z_]+)")re");
  for (const auto& text : sources) {
    for (std::sregex_iterator it(text.begin(), text.end(), literal), end; it != end; ++it) {
      const std::string code = (*it)[1].str() + "." + (*it)[2].str();
      if (domains.count((*it)[1]) != 0 && kNameEndings.count((*it)[2]) == 0 && kNotCodes.count(code) == 0) codes.insert(code);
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
  for (const char* known : {"auth.app_unavailable", "launch.failed", "settings.invalid_client_id", "app.internal",
                            "game_dir.not_writable", "modrinth.bad_id", "jobs.not_found", "skin.invalid"})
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
