// The content list, its refresh and the update check through the real launcher against the fakes
// of both platforms: an instance holding hand-copied jars is listed by file name first; the
// refresh recognises one on Modrinth by hash, one on CurseForge by fingerprint and one from its
// own metadata with the Chinese name its language file carries; the check finds the newer version.
// Old mods whose mcmod.info is in the encoding of their maker's system (GBK, Windows-1252, EUC-KR,
// Big5, Shift_JIS, Windows-1251, ...) are listed, and listed when dropped, by the names their
// makers wrote, or by their file names where no encoding plainly reads them.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <utility>
#include <string>
#include <string_view>
#include <nlohmann/json.hpp>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include "core/curseforge/fingerprint.h"
#include "fakes/curseforge_api.h"
#include "fakes/modrinth_api.h"
#include "fakes/test_ca.h"
#include "support/drag_drop.h"
#include "support/encoded_text.h"
#include "support/lenient_mcmod.h"
#include "support/instance_record.h"
#include "support/running_launcher.h"
#include "support/temp_dir.h"
#include "support/zip_files.h"

namespace stdfs = std::filesystem;
using nlohmann::json;
using orvi_test::call;

namespace {

const std::string kIdentifySodium = orvi_test::zip_bytes({{"fabric.mod.json", R"({"id":"sodium"})"}});
const std::string kIdentifyTwilight = orvi_test::zip_bytes({{"META-INF/mods.toml", "[[mods]]\nmodId=\"tf\"\n"}});

void write_identify_instance(const stdfs::path& data) {
  const stdfs::path instance = data / "minecraft/instances/pack";
  orvi_test::write_instance_record(instance, "1.20.1", {"fabric", "0.15.0"});
  orvi_test::write_file(instance / "mods/sodium-copy.jar", kIdentifySodium);
  orvi_test::write_file(instance / "mods/tf.jar", kIdentifyTwilight);
  orvi_test::write_zip(instance / "mods/thing.jar",
                       {{"fabric.mod.json", R"({"id":"thing","name":"Thing","version":"1.2"})"},
                        {"assets/thing/lang/en_us.json", R"({"itemGroup.thing.main": "Thing"})"},
                        {"assets/thing/lang/zh_cn.json", R"({"itemGroup.thing.main": "物件"})"}});
}

}  // namespace

TEST(ContentIdentifyBridge, ListRefreshAndCheckUpdates) {
  ORVI_SKIP_WITHOUT_TEST_SEAMS();
  orvi_test::FakeModrinthApi modrinth;
  modrinth.add_project({.id = "AANobbMI", .slug = "sodium", .title = "Sodium"});
  auto old_version = orvi_test::FakeModrinthApi::version("AANobbMI", "VOLD0001", {"fabric"}, {"1.20.1"});
  old_version.version_number = "0.5.0";
  modrinth.add_version(old_version, kIdentifySodium);
  auto new_version = orvi_test::FakeModrinthApi::version("AANobbMI", "VNEW0001", {"fabric"}, {"1.20.1"});
  new_version.version_number = "0.5.3";
  modrinth.add_version(new_version, "new sodium");

  orvi_test::FakeCurseForgeApi curseforge;
  orvi_test::TempDir scratch;
  orvi_test::write_file(scratch.path() / "tf.jar", kIdentifyTwilight);
  const uint32_t print = *launcher_core::curseforge::curseforge_fingerprint(scratch.path() / "tf.jar");
  curseforge.add_mod({{"id", 227639}, {"name", "The Twilight Forest"}, {"classId", 6}});
  curseforge.add_file({{"id", 5001}, {"modId", 227639}, {"displayName", "TF 4.3"}, {"fileName", "tf.jar"},
                       {"fileFingerprint", print},
                       {"hashes", json::array({{{"value", orvi_test::sha1_hex_of(kIdentifyTwilight)}, {"algo", 1}}})}},
                      kIdentifyTwilight);

  std::string connect = modrinth.connect_to_env();
  for (const auto& c : curseforge.connect_to()) connect += "," + c.host + ":443:127.0.0.1:" + std::to_string(c.to_port);
  orvi_test::RunningLauncher launcher({{"ORVI_TEST_CA_FILE", orvi_test::TestCa::shared().ca_file().string()},
                                       {"ORVI_TEST_CONNECT_TO", connect},
                                       {"QORN_CURSEFORGE_KEY", "k-test"}},
                                      write_identify_instance);

  json before = call(launcher, "content_list", {{"instanceId", "pack"}, {"kind", "mod"}});
  ASSERT_TRUE(before.is_array()) << before.dump();
  ASSERT_EQ(before.size(), 3u);
  EXPECT_EQ(before[0]["title"], "sodium-copy");
  EXPECT_TRUE(before[0]["source"].is_null());

  json items = call(launcher, "content_refresh", {{"instanceId", "pack"}, {"kind", "mod"}});
  ASSERT_TRUE(items.is_array()) << items.dump();
  ASSERT_EQ(items.size(), 3u) << items.dump();
  EXPECT_EQ(items[0]["title"], "Sodium");
  EXPECT_EQ(items[0]["source"], "modrinth");
  EXPECT_EQ(items[0]["titleZh"], "钠");
  EXPECT_EQ(items[1]["title"], "The Twilight Forest");
  EXPECT_EQ(items[1]["source"], "curseForge");
  EXPECT_EQ(items[1]["projectId"], "227639");
  EXPECT_EQ(items[2]["title"], "Thing");
  EXPECT_EQ(items[2]["source"], "file");
  EXPECT_EQ(items[2]["titleZh"], "物件");
  EXPECT_EQ(call(launcher, "content_list", {{"instanceId", "pack"}, {"kind", "mod"}}), items);

  json check = call(launcher, "content_check_updates", {{"instanceId", "pack"}, {"kind", "mod"}});
  ASSERT_TRUE(check.is_object()) << check.dump();
  ASSERT_EQ(check["updates"].size(), 1u) << check.dump();
  EXPECT_EQ(check["updates"][0]["fileName"], "sodium-copy.jar");
  EXPECT_EQ(check["updates"][0]["versionId"], "VNEW0001");
  EXPECT_EQ(check["updates"][0]["currentVersion"], "0.5.0");
  EXPECT_EQ(check["checked"], 2);  // the CurseForge file is its own newest; "thing" is known nowhere
  EXPECT_EQ(check["unchecked"], 1);
  EXPECT_EQ(check["lookupFailed"], false);
  EXPECT_FALSE(check.contains("compatibleFiles"));
}

// Mods of the 1.7.10 years that neither platform knows, whose mcmod.info is written in the system
// encoding of its maker's machine: after a refresh the content list names them as their makers
// wrote, in GBK and in Windows-1252 (the formatting codes of the name and version left out), and
// the GBK one has the Chinese name its language file gives under the id its mcmod.info names.
TEST(ContentIdentifyBridge, OldModsAreListedByTheNamesTheirMakersWrote) {
  ORVI_SKIP_WITHOUT_TEST_SEAMS();
  orvi_test::FakeModrinthApi modrinth;
  orvi_test::RunningLauncher launcher(
      {{"ORVI_TEST_CA_FILE", orvi_test::TestCa::shared().ca_file().string()}, {"ORVI_TEST_CONNECT_TO", modrinth.connect_to_env()}},
      [&](const stdfs::path& data) {
        const stdfs::path instance = data / "minecraft/instances/old";
        orvi_test::write_instance_record(instance, "1.7.10", {"forge", "10.13.4.1614"});
        // "工业时代2" in GBK.
        orvi_test::write_zip(instance / "mods/industrial.jar",
                             {{"mcmod.info", "[{\"modid\":\"gyt2\",\"name\":\"\xB9\xA4\xD2\xB5\xCA\xB1\xB4\xFA" "2\",\"version\":\"2.1\"}]"},
                              {"assets/gyt2/lang/en_US.lang", "fml.menu.mods.info.displayname.gyt2=Industrial Age 2\n"},
                              {"assets/gyt2/lang/zh_CN.lang", "fml.menu.mods.info.displayname.gyt2=工业时代2\n"}});
        // "§9Café Décor", version "§83.4.7", in Windows-1252.
        orvi_test::write_zip(instance / "mods/decor.jar",
                             {{"mcmod.info", "[{\"modid\":\"decor\",\"name\":\"\xA7" "9Caf\xE9 D\xE9" "cor\",\"version\":\"\xA7" "83.4.7\"}]"}});
        // A dependency missing its opening quote, which only the loader's lenient reader takes.
        orvi_test::write_zip(instance / "mods/relay.jar", {{"mcmod.info", orvi_test::kMcmodWithAStrayQuote}});
      });
  const json items = call(launcher, "content_refresh", {{"instanceId", "old"}, {"kind", "mod"}});
  ASSERT_TRUE(items.is_array()) << items.dump();
  std::map<std::string, json> by_file;
  for (const auto& item : items) by_file[item.value("fileName", "")] = item;
  ASSERT_EQ(by_file.size(), 3u) << items.dump();
  EXPECT_EQ(by_file["industrial.jar"]["title"], "工业时代2") << items.dump();
  EXPECT_EQ(by_file["industrial.jar"]["versionNumber"], "2.1") << items.dump();
  EXPECT_EQ(by_file["industrial.jar"]["titleZh"], "工业时代2") << items.dump();
  EXPECT_EQ(by_file["decor.jar"]["title"], "Café Décor") << items.dump();
  EXPECT_EQ(by_file["decor.jar"]["versionNumber"], "3.4.7") << items.dump();
  EXPECT_EQ(by_file["relay.jar"]["title"], "Relay Core") << items.dump();
  EXPECT_EQ(by_file["relay.jar"]["versionNumber"], "1.4.1.6") << items.dump();
  EXPECT_EQ(call(launcher, "content_list", {{"instanceId", "old"}, {"kind", "mod"}}), items);
  // The drop dialog reads that file alike.
  orvi_test::TempDir in;
  orvi_test::write_zip(in / "relay.jar", {{"mcmod.info", orvi_test::kMcmodWithAStrayQuote}});
  orvi_test::EventStream es(launcher);
  ASSERT_EQ(orvi_test::drag(launcher, "drop", {in / "relay.jar"}), 200);
  const json dropped = orvi_test::last_drop(es, 0);
  ASSERT_EQ(dropped["items"].size(), 1u) << dropped.dump();
  EXPECT_EQ(dropped["items"][0].value("title", json()), "Relay Core") << dropped.dump();
  EXPECT_EQ(dropped["items"][0].value("version", json()), "1.4.1.6") << dropped.dump();
}

// One mcmod.info per jar, each saved in the encoding of its maker's system; those that can write
// them carry formatting codes in their name and version, in their own encoding too. After a
// refresh the content list shows each name as written and each version without its codes: none of
// the Western or Cyrillic ones as Chinese, neither the Korean nor the Big5 one as GBK, the Japanese
// one not as Latin letters; a name no encoding plainly reads is not guessed (the file's own name
// stands). The drop dialog lists the same jars dropped on the window under the same titles.
TEST(ContentIdentifyBridge, OldModNamesReadInTheirMakersEncodings) {
  ORVI_SKIP_WITHOUT_TEST_SEAMS();
  const struct {
    const char* written;
    const char* encoding;  // ICU's name; "UTF-16LE"/"UTF-16BE" after their byte-order mark; "UTF-8"
                           // with one stray Windows-1252 byte in the description
    const char* shown;     // null: not guessed
  } rows[] = {
      {"\u00A79工业时代2", "GBK", "工业时代2"},
      {"Größe Mod", "windows-1252", "Größe Mod"},
      {"Decoração", "windows-1252", "Decoração"},
      {"Café Décor", "windows-1252", "Café Décor"},
      {"\u00A7e한국어 모드", "EUC-KR", "한국어 모드"},
      {"\u00A7b中文模組", "Big5", "中文模組"},
      {"\u00A7a日本語のMOD", "Shift_JIS", "日本語のMOD"},
      {"\u00A7cМоды", "windows-1251", "Моды"},
      {"Нові блоки", "windows-1251", "Нові блоки"},
      {"Оружие", "KOI8-R", "Оружие"},
      {"\u00A76Όπλα", "windows-1253", "Όπλα"},
      {"\u00A7aZłoty Kilof", "windows-1250", "Złoty Kilof"},
      {"\u00A7aŚląsk Mod", "ISO-8859-2", "Śląsk Mod"},
      {"Hráč", "windows-1250", nullptr},
      {"シフト Mod", "Shift_JIS", "シフト Mod"},
      {"JEI中", "GBK", "JEI中"},
      {"\u00A79Моды Mod", "UTF-16LE", "Моды Mod"},
      {"\u00A79工业时代", "UTF-16BE", "工业时代"},
      {"\u00A79工业时代", "UTF-8", "工业时代"},
  };
  const auto version_written = [&](size_t i) {
    return std::string(std::string_view(rows[i].written).starts_with("\u00A7") ? "\u00A77" : "") + "1." + std::to_string(i);
  };
  const auto info_of = [&](size_t i) {
    const std::string n = std::to_string(i), encoding = rows[i].encoding;
    const auto doc = [&](const std::string& name, const std::string& version, const std::string& more) {
      return "[{\"modid\":\"mod" + n + "\",\"name\":\"" + name + "\",\"version\":\"" + version + "\"" + more + "}]";
    };
    if (encoding == "UTF-8") return doc(rows[i].written, version_written(i), ",\"description\":\"\xA9 2014\"");
    if (encoding.starts_with("UTF-16"))
      return std::string(encoding == "UTF-16LE" ? "\xFF\xFE" : "\xFE\xFF") +
             orvi_test::encoded_as(rows[i].encoding, doc(rows[i].written, version_written(i), "").c_str());
    const std::string name = orvi_test::encoded_as(rows[i].encoding, rows[i].written);
    const std::string version = orvi_test::encoded_as(rows[i].encoding, version_written(i));
    return name.empty() || version.empty() ? std::string() : doc(name, version, "");
  };
  orvi_test::TempDir in;
  orvi_test::FakeModrinthApi modrinth;
  orvi_test::RunningLauncher launcher(
      {{"ORVI_TEST_CA_FILE", orvi_test::TestCa::shared().ca_file().string()}, {"ORVI_TEST_CONNECT_TO", modrinth.connect_to_env()}},
      [&](const stdfs::path& data) {
        const stdfs::path instance = data / "minecraft/instances/old";
        orvi_test::write_instance_record(instance, "1.7.10", {"forge", "10.13.4.1614"});
        for (size_t i = 0; i < std::size(rows); ++i) {
          const std::string info = info_of(i);
          ASSERT_FALSE(info.empty()) << rows[i].encoding;
          orvi_test::write_zip(instance / ("mods/m" + std::to_string(i) + ".jar"), {{"mcmod.info", info}});
          orvi_test::write_zip(in / ("d" + std::to_string(i) + ".jar"), {{"mcmod.info", info}});
        }
      });
  const json items = call(launcher, "content_refresh", {{"instanceId", "old"}, {"kind", "mod"}});
  ASSERT_TRUE(items.is_array()) << items.dump();
  std::map<std::string, json> by_file;
  for (const auto& item : items) by_file[item.value("fileName", "")] = item;
  ASSERT_EQ(by_file.size(), std::size(rows)) << items.dump();
  for (size_t i = 0; i < std::size(rows); ++i) {
    const std::string n = std::to_string(i);
    const json& item = by_file["m" + n + ".jar"];
    EXPECT_EQ(item["title"], rows[i].shown ? rows[i].shown : "m" + n) << rows[i].encoding << " " << rows[i].written;
    EXPECT_EQ(item["versionNumber"], "1." + n) << rows[i].encoding;
  }
  EXPECT_EQ(call(launcher, "content_list", {{"instanceId", "old"}, {"kind", "mod"}}), items);

  orvi_test::EventStream es(launcher);
  std::vector<stdfs::path> dropped_paths;
  for (size_t i = 0; i < std::size(rows); ++i) dropped_paths.push_back(in / ("d" + std::to_string(i) + ".jar"));
  ASSERT_EQ(orvi_test::drag(launcher, "drop", dropped_paths), 200);
  const json dropped = orvi_test::last_drop(es, 0);
  ASSERT_EQ(dropped["items"].size(), std::size(rows)) << dropped.dump();
  for (size_t i = 0; i < std::size(rows); ++i) {
    const json& item = dropped["items"][i];
    EXPECT_EQ(item["name"], "d" + std::to_string(i) + ".jar");
    EXPECT_EQ(item.value("title", json()), rows[i].shown ? json(rows[i].shown) : json()) << rows[i].encoding << " " << rows[i].written;
    EXPECT_EQ(item.value("version", json()), "1." + std::to_string(i)) << rows[i].encoding;
  }
}

// A wide set of old names, each script of the readings and of the encodings beside them, short and
// long, alone and with a description in the same language, through the content list: each reads
// right or shows the file's name, never other text. The counts are recorded.
TEST(ContentIdentifyBridge, OldModNamesReadRightOrNotAtAll) {
  ORVI_SKIP_WITHOUT_TEST_SEAMS();
  const struct {
    const char* encoding;  // ICU's name
    const char* name;      // Vietnamese with its tones as marks, as Windows-1258 writes them
    const char* description;
  } rows[] = {
      // Western European (Windows-1252).
      {"windows-1252", "Forêt", "Ajoute une forêt enchantée et de nouveaux arbres."},
      {"windows-1252", "Outils à gogo", "Ajoute des éléments à Minecraft."},
      {"windows-1252", "Größe Mod", "Fügt größere Bäume und neue Blöcke hinzu."},
      {"windows-1252", "Bäume", "Neue Bäume für die Welt."},
      {"windows-1252", "Niño", "Añade nuevos mobs y objetos mágicos."},
      {"windows-1252", "Más Herramientas Mágicas", "Herramientas mágicas para el jugador."},
      {"windows-1252", "Decoração", "Adiciona decoração e móveis ao jogo."},
      {"windows-1252", "Ferramentas Avançadas", "Ferramentas avançadas de mineração."},
      {"windows-1252", "Città Perduta", "Aggiunge città perdute da esplorare."},
      {"windows-1252", "Svärd och Sköld", "Lägger till svärd och sköldar."},
      {"windows-1252", "Økse", "Tilføjer økser og værktøj."},
      // Central European (Windows-1250, ISO-8859-2).
      {"windows-1250", "Żółw", "Dodaje żółwie i nowe przedmioty do świata."},
      {"windows-1250", "Złoty Kilof", "Dodaje złote narzędzia."},
      {"windows-1250", "Kość", "Nowe kości i szkielety."},
      {"windows-1250", "Nowe Przedmioty Świata", "Dodaje wiele przedmiotów."},
      {"windows-1250", "Hráč", "Přidává nové hráče a předměty."},
      {"windows-1250", "Přidává nové bloky", "Přidává nové bloky do světa."},
      {"windows-1250", "Erőmű", "Új erőművek és gépek."},
      {"windows-1250", "Ľadová jaskyňa", "Pridáva ľadové jaskyne."},
      {"ISO-8859-2", "Śląsk Mod", "Dodaje śląskie bloki."},
      {"ISO-8859-2", "Żółw", "Dodaje żółwie."},
      // Turkish (Windows-1254).
      {"windows-1254", "Işık Modu", "Yeni ışık blokları ekler."},
      {"windows-1254", "Kış Modu", "Kış mevsimi ekler."},
      {"windows-1254", "Işıklı Bloklar", "Işıklı bloklar ve eşyalar ekler."},
      {"windows-1254", "Yeni Eşyalar", "Oyuna yeni eşyalar ekler."},
      // Cyrillic (Windows-1251, KOI8-R, KOI8-U).
      {"windows-1251", "Да", "Да, это мод."},
      {"windows-1251", "Руды", "Добавляет новые руды."},
      {"windows-1251", "Моды", "Набор модов для игры."},
      {"windows-1251", "Мебель", "Добавляет мебель в игру."},
      {"windows-1251", "Новые руды и инструменты", "Добавляет новые руды и инструменты."},
      {"windows-1251", "Нові блоки", "Додає нові блоки до гри."},
      {"windows-1251", "Їжа та напої", "Додає нову їжу та напої."},
      {"windows-1251", "Оръжия", "Добавя нови оръжия."},
      {"KOI8-R", "Оружие", "Добавляет новое оружие."},
      {"KOI8-R", "Техномагия", "Техника и магия вместе."},
      {"KOI8-R", "Да", "Да, это мод."},
      {"KOI8-U", "Їжа та напої", "Додає нову їжу та напої."},
      {"KOI8-U", "їжа", "Додає їжу."},
      {"KOI8-U", "Нові інструменти", "Додає нові інструменти."},
      // Greek (Windows-1253).
      {"windows-1253", "Όπλα", "Προσθέτει νέα όπλα στο παιχνίδι."},
      {"windows-1253", "Ο Κόσμος", "Ένας νέος κόσμος για εξερεύνηση."},
      {"windows-1253", "Ζώα", "Προσθέτει ζώα."},
      {"windows-1253", "Μύθοι", "Μύθοι και θρύλοι."},
      {"windows-1253", "Γη", "Η γη και οι πέτρες της."},
      {"windows-1253", "Νέα αντικείμενα και μπλοκ", "Προσθέτει νέα αντικείμενα."},
      // Hebrew (Windows-1255), Thai (Windows-874), Vietnamese (Windows-1258).
      {"windows-1255", "כלים", "מוסיף כלים חדשים למשחק."},
      {"windows-1255", "שלום", "מוד חדש."},
      {"windows-1255", "כלים חדשים למשחק", "מוסיף כלים."},
      {"windows-874", "เวทมนตร์", "เพิ่มเวทมนตร์ใหม่ในเกม"},
      {"windows-874", "เครื่องมือใหม่", "เพิ่มเครื่องมือ"},
      {"windows-1258", "Công cu\u0323", "Thêm công cu\u0323 mơ\u0301i."},
      {"windows-1258", "Thê\u0301 giơ\u0301i mơ\u0301i", "Thêm nhiê\u0300u thư\u0301."},
      // Simplified Chinese (GBK).
      {"GBK", "末影", "末影箱子和末影珍珠的新用法。"},
      {"GBK", "工业时代2", "为游戏添加了许多新的机器和物品。"},
      {"GBK", "匠魂", "匠魂工具"},
      {"GBK", "末影接口", "连接末影箱子。"},
      {"GBK", "更多的矿石和工具", "添加更多的矿石。"},
      {"GBK", "JEI中", "物品管理器"},
      {"GBK", "铁MOD", "更多的铁。"},
      {"GBK", "魔法 世界", "一个魔法世界。"},
      {"GBK", "匠魂 附属", "匠魂的附属模组。"},
      // Traditional Chinese (Big5).
      {"Big5", "魔法世界", "這個模組為遊戲添加了魔法。"},
      {"Big5", "鐵MOD", "更多的鐵。"},
      {"Big5", "魔MOD", "魔法物品。"},
      {"Big5", "Super劍", "更強的劍。"},
      {"Big5", "中文模組", "中文的模組。"},
      {"Big5", "模組", "這個模組為遊戲添加了許多新的機器和物品。"},
      {"Big5", "更多礦石與工具", "添加更多的礦石。"},
      // Korean (EUC-KR).
      {"EUC-KR", "검MOD", "검을 추가합니다."},
      {"EUC-KR", "한국어 모드", "이 모드는 마인크래프트에 새로운 블록을 추가합니다."},
      {"EUC-KR", "모드", "이 모드는 마인크래프트에 새로운 블록과 아이템을 추가합니다."},
      {"EUC-KR", "새로운 블록", "새로운 블록을 추가합니다."},
      {"EUC-KR", "마법의 세계", "마법의 세계를 추가합니다."},
      {"EUC-KR", "검", "검을 추가합니다."},
      // Japanese (Shift_JIS), half-width katakana too.
      {"Shift_JIS", "竹MOD", "竹を追加します。"},
      {"Shift_JIS", "鉄MOD", "鉄の道具を追加します。"},
      {"Shift_JIS", "魔法", "魔法を追加します。"},
      {"Shift_JIS", "日本語のMOD", "日本語のモッドです。"},
      {"Shift_JIS", "シフト Mod", "シフトのモッド。"},
      {"Shift_JIS", "ｼﾌﾄ", "ｼﾌﾄのﾓｯﾄﾞ"},
      {"Shift_JIS", "ｱｲﾃﾑ追加", "ｱｲﾃﾑを追加します。"},
      {"Shift_JIS", "工業化", "工業化を進めるモッドです。"},
      {"Shift_JIS", "ゲーム", "ゲームを楽しくします。"},
      {"Shift_JIS", "剣MOD", "剣を追加します。"},
      {"Shift_JIS", "炎Craft", "炎の魔法を追加します。"},
      {"Big5", "劍MOD", "更強的劍。"},
      {"Big5", "火MOD", "火的魔法。"},
      {"EUC-KR", "불MOD", "불을 추가합니다."},
      {"GBK", "剑MOD", "更强的剑。"},
      {"GBK", "魔法世界", "一个魔法世界。"},
      // Short names whose bytes are valid UTF-8 too, or read as Latin signs, Thai, Cyrillic.
      {"GBK", "暮色", "暮色森林。"},
      {"GBK", "猫", "可爱的猫。"},
      {"GBK", "小", "小的东西。"},
      {"GBK", "雪血", "雪和血。"},
      {"GBK", "水", "更多的水。"},
      {"GBK", "小MOD", "小模组。"},
      {"Shift_JIS", "魔術", "魔術を追加します。"},
      {"Shift_JIS", "牛", "牛を追加します。"},
      {"Shift_JIS", "ﾏﾎｳ", "ﾏﾎｳを追加します。"},
      {"EUC-KR", "철환", "철환을 추가합니다."},
      {"EUC-KR", "칼", "칼을 추가합니다."},
      {"EUC-KR", "철MOD", "철을 추가합니다."},
      {"windows-1253", "Τόξο", "Νέο τόξο."},
      {"windows-1253", "ΝΕΑ ΟΠΛΑ", "Νέα όπλα."},
      {"windows-1250", "Żelazo Čaroděj", "Dodaje żelazo."},
      // UTF-8 joining an accented Latin word to Han.
      {"UTF-8", "Pokémon中文版", "宝可梦中文版。"},
      // A second byte that is an ASCII letter (a sign and a letter, a formatting code, read one
      // byte at a time); GBK whose bytes are UTF-8 Cyrillic too, or its rarer characters; Thai
      // that KOI8-U reads; Bulgarian with its vowel "ъ".
      {"Shift_JIS", "短", "短を追加します。"},
      {"Shift_JIS", "地", "地を追加します。"},
      {"Shift_JIS", "雨", "雨を追加します。"},
      {"Shift_JIS", "船", "船を追加します。"},
      {"Shift_JIS", "羊", "羊を追加します。"},
      {"Shift_JIS", "氷", "氷を追加します。"},
      {"Shift_JIS", "値", "値を追加します。"},
      {"Big5", "低點", "低點的模組。"},
      {"GBK", "谢谢谢", "谢谢你。"},
      {"GBK", "小写 小写", "小写的字。"},
      {"GBK", "麒麟", "麒麟的世界。"},
      {"windows-874", "หอคอย", "หอคอยใหม่"},
      {"windows-1251", "четвъртък", "Добавя четвъртък."},
      {"windows-1251", "Път", "Нов път."},
      // Names an earlier decoder read; rare GB2312 characters other readings take as two letters.
      {"windows-1255", "הרפתקה", "מוסיף הרפתקאות חדשות."},
      {"windows-1258", "Gô\u0303", "Adds wood and new trees."},
      {"UTF-8", "Żelazo", "Fügt neue Erze und Werkzeuge hinzu."},
      {"GBK", "跽", "跽坐。"},
      {"GBK", "樾", "树荫。"},
  };
  const auto composed = [](const std::string& utf8) {
    UErrorCode status = U_ZERO_ERROR;
    std::string out;
    icu::Normalizer2::getNFCInstance(status)->normalize(icu::UnicodeString::fromUTF8(utf8), status).toUTF8String(out);
    return out;
  };
  orvi_test::TempDir in;
  orvi_test::FakeModrinthApi modrinth;
  orvi_test::RunningLauncher launcher(
      {{"ORVI_TEST_CA_FILE", orvi_test::TestCa::shared().ca_file().string()}, {"ORVI_TEST_CONNECT_TO", modrinth.connect_to_env()}},
      [&](const stdfs::path& data) {
        const stdfs::path instance = data / "minecraft/instances/old";
        orvi_test::write_instance_record(instance, "1.7.10", {"forge", "10.13.4.1614"});
        for (size_t i = 0; i < std::size(rows); ++i)
          for (const bool described : {false, true}) {
            const std::string name = orvi_test::encoded_as(rows[i].encoding, rows[i].name);
            const std::string description = orvi_test::encoded_as(rows[i].encoding, rows[i].description);
            ASSERT_FALSE(name.empty() || description.empty()) << rows[i].encoding << " " << rows[i].name;
            std::string info = "[{\"modid\":\"m" + std::to_string(i) + "\",\"name\":\"" + name + "\",\"version\":\"1.0\"";
            if (described) info += ",\"description\":\"" + description + "\"";
            orvi_test::write_zip(instance / ("mods/p" + std::to_string(i) + (described ? "d" : "") + ".jar"), {{"mcmod.info", info + "}]"}});
          }
      });
  const json items = call(launcher, "content_refresh", {{"instanceId", "old"}, {"kind", "mod"}});
  ASSERT_TRUE(items.is_array()) << items.dump();
  std::map<std::string, std::string> titles;
  for (const auto& item : items) titles[item.value("fileName", "")] = item.value("title", "");
  ASSERT_EQ(titles.size(), 2 * std::size(rows));
  int right = 0, file_name = 0, wrong = 0;
  for (size_t i = 0; i < std::size(rows); ++i)
    for (const bool described : {false, true}) {
      const std::string stem = "p" + std::to_string(i) + (described ? "d" : "");
      const std::string& title = titles[stem + ".jar"];
      if (title == composed(rows[i].name)) ++right;
      else if (title == stem) ++file_name;
      else {
        ++wrong;
        ADD_FAILURE() << rows[i].encoding << " " << rows[i].name << (described ? " (described)" : "") << " shown as " << title;
      }
    }
  RecordProperty("right", right);
  RecordProperty("file_name", file_name);
  RecordProperty("wrong", wrong);
  std::printf("old names: %d right, %d by file name, %d wrong\n", right, file_name, wrong);
  EXPECT_EQ(wrong, 0);
  // Read with no description to help: a space between Hangul words is Korean's; UTF-8 with a
  // three-byte sequence is UTF-8; names an earlier decoder read. Polish UTF-8 beside a German
  // description.
  for (const auto& [name, described] : {std::pair{"한국어 모드", false}, {"Pokémon中文版", false}, {"הרפתקה", false},
                                        {"Gô\u0303", false}, {"Gô\u0303", true}, {"Żelazo", true}}) {
    size_t row = 0;
    while (std::string_view(rows[row].name) != name) ++row;
    EXPECT_EQ(titles["p" + std::to_string(row) + (described ? "d" : "") + ".jar"], composed(name)) << name;
  }
}
