// Every wording key the launcher sends with a job's title, step or progress line has its text in
// both of the interface's languages (ui/src/i18n/locales/en.json and zh-CN.json), with the same
// values put in. The keys are walked in the sources: each "jobText.<group>.<name>" text literal.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <string>

#include "core/local_text.h"
#include "orvi_test_paths.h"
#include "support/temp_dir.h"

namespace {

std::set<std::string> job_text_keys_in_sources() {
  std::set<std::string> keys;
  const std::regex literal(R"re("(jobText\.[A-Za-z]+\.[A-Za-z]+)")re");
  for (const auto& entry : std::filesystem::recursive_directory_iterator(std::string(ORVI_SOURCE_DIR) + "/src")) {
    const auto ext = entry.path().extension();
    if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".h")) continue;
    const std::string text = orvi_test::read_file(entry.path());
    for (std::sregex_iterator it(text.begin(), text.end(), literal), end; it != end; ++it) keys.insert((*it)[1].str());
  }
  return keys;
}

// The "{{name}}" values a wording takes.
std::set<std::string> placeholders_of(const std::string& wording) {
  std::set<std::string> names;
  const std::regex value(R"re(\{\{\s*([A-Za-z]+)\s*\}\})re");
  for (std::sregex_iterator it(wording.begin(), wording.end(), value), end; it != end; ++it) names.insert((*it)[1].str());
  return names;
}

const nlohmann::json* wording_of(const nlohmann::json& texts, const std::string& key) {
  const nlohmann::json* at = &texts;
  size_t from = 0;
  while (from <= key.size()) {
    const size_t dot = std::min(key.find('.', from), key.size());
    const auto part = key.substr(from, dot - from);
    if (!at->is_object() || !at->contains(part)) return nullptr;
    at = &(*at)[part];
    from = dot + 1;
  }
  return at->is_string() && !at->get<std::string>().empty() ? at : nullptr;
}

}  // namespace

TEST(JobTexts, EveryJobKindWordsItsTitleStepsAndLinesInBothLanguages) {
  std::set<std::string> keys = job_text_keys_in_sources();
  // The wording of joined texts is picked by the count of parts.
  for (size_t n = 0; n <= launcher_core::kMaxJoinedParts; ++n) {
    if (n > 0) keys.insert("jobText.join." + std::to_string(n));
    if (n > 0) keys.insert("jobText.list." + std::to_string(n));
  }
  // The walk finds the title of every kind of job the launcher starts.
  for (const char* title : {"createInstance", "repair", "launch", "copyInstance", "downloadJava", "refetch"})
    EXPECT_EQ(keys.count(std::string("jobText.title.") + title), 1u) << title;
  EXPECT_EQ(keys.count("jobText.message.batch"), 1u);

  const auto read = [](const char* language) {
    return nlohmann::json::parse(
        orvi_test::read_file(std::string(ORVI_SOURCE_DIR) + "/ui/src/i18n/locales/" + language + ".json"));
  };
  const nlohmann::json en = read("en");
  const nlohmann::json zh = read("zh-CN");
  for (const auto& key : keys) {
    const auto* english = wording_of(en, key);
    const auto* chinese = wording_of(zh, key);
    EXPECT_TRUE(english) << key << " has no text in en.json";
    EXPECT_TRUE(chinese) << key << " has no text in zh-CN.json";
    if (english && chinese) {
      EXPECT_EQ(placeholders_of(english->get<std::string>()), placeholders_of(chinese->get<std::string>()))
          << key << " takes other values in English than in Chinese";
    }
  }
}
