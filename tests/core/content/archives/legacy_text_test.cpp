// The old-text decoder over a broad set of short names: everyday words of one and two characters
// in each script its readings take, a few longer ones and ASCII words beside them, each saved in
// its maker's encoding by ICU, alone and with a description in the same language, and UTF-8
// names: each reads as written or not at all, never as other text. What it reads is pinned to the
// name cache's reading number, so a change of the reading cannot keep names an earlier one read.
#include <gtest/gtest.h>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <set>
#include <string>

#include "core/content/archives/legacy_text.h"
#include "core/content/archives/metadata.h"
#include "core/content/identity.h"
#include "support/encoded_text.h"

namespace archives = launcher_core::content::archives;

namespace {

struct ShortName {
  const char* encoding;  // ICU's name, or "UTF-8"
  const char* name;
  const char* description;
};
const ShortName kShortNames[] = {
    {"GBK", "暮色", "暮色森林"}, {"GBK", "猫", "可爱的猫"}, {"GBK", "小", "小的东西"}, {"GBK", "雪血", "雪和血"},
    {"GBK", "水", "更多的水"}, {"GBK", "小MOD", "小模组"}, {"GBK", "史诗", "史诗级的装备"}, {"GBK", "英", "英雄"},
    {"GBK", "住", "住宅"}, {"GBK", "毛毛", "毛毛虫"}, {"GBK", "猫猫", "可爱的猫"}, {"GBK", "小小", "小小的世界"},
    {"GBK", "蟹印", "蟹的印记"}, {"GBK", "JEI小", "物品管理器"}, {"GBK", "MC小", "小模组"}, {"GBK", "Mod小", "小模组"},
    {"GBK", "火", "火焰"}, {"GBK", "山", "高山"}, {"GBK", "石", "石头"}, {"GBK", "木", "木头"}, {"GBK", "金", "金子"},
    {"GBK", "铁", "铁块"}, {"GBK", "铜", "铜矿"}, {"GBK", "银", "银矿"}, {"GBK", "刀", "刀剑"}, {"GBK", "剑", "宝剑"},
    {"GBK", "弓", "弓箭"}, {"GBK", "龙", "巨龙"}, {"GBK", "虎", "老虎"}, {"GBK", "鸟", "小鸟"}, {"GBK", "鱼", "钓鱼"},
    {"GBK", "花", "花朵"}, {"GBK", "草", "草地"}, {"GBK", "树", "大树"}, {"GBK", "风", "大风"}, {"GBK", "雨", "下雨"},
    {"GBK", "雷", "打雷"}, {"GBK", "电", "电力"}, {"GBK", "光", "光明"}, {"GBK", "天", "天空"}, {"GBK", "人", "人物"},
    {"GBK", "王", "国王"}, {"GBK", "神", "神明"}, {"GBK", "魔", "魔法"}, {"GBK", "鬼", "鬼怪"}, {"GBK", "仙", "仙人"},
    {"GBK", "一", "一个"}, {"GBK", "为", "为了"}, {"GBK", "也", "也是"}, {"GBK", "时", "时间"}, {"GBK", "要", "需要"},
    {"GBK", "去", "去吧"}, {"GBK", "学", "学习"}, {"GBK", "全", "全部"}, {"GBK", "女", "女巫"}, {"GBK", "目", "目标"},
    {"GBK", "每", "每天"}, {"GBK", "毛", "羊毛"},
    {"GBK", "世界", "新的世界"}, {"GBK", "魔法", "魔法世界"}, {"GBK", "科技", "科技时代"}, {"GBK", "工业", "工业时代"},
    {"GBK", "农业", "农业时代"}, {"GBK", "建筑", "建筑方块"}, {"GBK", "装饰", "装饰方块"}, {"GBK", "家具", "更多家具"},
    {"GBK", "食物", "更多食物"}, {"GBK", "烹饪", "烹饪食物"}, {"GBK", "武器", "更多武器"}, {"GBK", "盔甲", "更多盔甲"},
    {"GBK", "工具", "更多工具"}, {"GBK", "矿石", "更多矿石"}, {"GBK", "宝石", "更多宝石"}, {"GBK", "恐龙", "恐龙时代"},
    {"GBK", "动物", "更多动物"}, {"GBK", "植物", "更多植物"}, {"GBK", "森林", "魔法森林"}, {"GBK", "沙漠", "沙漠神殿"},
    {"GBK", "天空", "天空之城"}, {"GBK", "海洋", "海洋世界"}, {"GBK", "地狱", "地狱之门"}, {"GBK", "冒险", "冒险之旅"},
    {"GBK", "生存", "生存模式"}, {"GBK", "战斗", "战斗系统"}, {"GBK", "符文", "符文魔法"}, {"GBK", "炼金", "炼金术"},
    {"GBK", "机械", "机械动力"}, {"GBK", "能源", "能源系统"}, {"GBK", "管道", "物品管道"}, {"GBK", "物流", "物流系统"},
    {"GBK", "背包", "更大的背包"}, {"GBK", "地图", "小地图"}, {"GBK", "传送", "传送门"}, {"GBK", "飞行", "飞行背包"},
    {"GBK", "时间", "时间之书"}, {"GBK", "天气", "天气系统"}, {"GBK", "季节", "四季"}, {"GBK", "农场", "农场生活"},
    {"GBK", "钓鱼", "钓鱼乐趣"}, {"GBK", "合成", "合成表"}, {"GBK", "箱子", "更多箱子"}, {"GBK", "龙族", "龙族世界"},
    {"GBK", "末影", "末影箱子"}, {"GBK", "匠魂", "匠魂工具"}, {"GBK", "暮色森林", "暮色森林模组"}, {"GBK", "铁MOD", "更多的铁"},
    {"GBK", "魔法 世界", "一个魔法世界"}, {"GBK", "工业时代2", "工业时代"}, {"GBK", "更多的矿石和工具", "添加更多的矿石"},
    {"Big5", "鐵礦", "更多的鐵礦"}, {"Big5", "魔法", "魔法世界"}, {"Big5", "世界", "新的世界"}, {"Big5", "劍", "寶劍"},
    {"Big5", "刀", "刀劍"}, {"Big5", "龍", "巨龍"}, {"Big5", "火", "火焰"}, {"Big5", "水", "更多的水"}, {"Big5", "貓", "可愛的貓"},
    {"Big5", "工業", "工業時代"}, {"Big5", "模組", "這個模組"}, {"Big5", "寶石", "更多寶石"}, {"Big5", "魔法世界", "魔法"},
    {"Big5", "中文模組", "中文的模組"}, {"Big5", "鐵MOD", "更多的鐵"},
    {"Shift_JIS", "魔術", "魔術を追加します"}, {"Shift_JIS", "牛", "牛を追加します"}, {"Shift_JIS", "猫", "猫を追加します"},
    {"Shift_JIS", "金", "金を追加します"}, {"Shift_JIS", "忍者", "忍者を追加します"}, {"Shift_JIS", "ﾏﾎｳ", "ﾏﾎｳを追加します"},
    {"Shift_JIS", "ｶﾀﾅ", "ｶﾀﾅを追加します"}, {"Shift_JIS", "剣", "剣を追加します"}, {"Shift_JIS", "刀", "刀を追加します"},
    {"Shift_JIS", "龍", "龍を追加します"}, {"Shift_JIS", "鬼", "鬼を追加します"}, {"Shift_JIS", "侍", "侍を追加します"},
    {"Shift_JIS", "城", "城を追加します"}, {"Shift_JIS", "森", "森を追加します"}, {"Shift_JIS", "海", "海を追加します"},
    {"Shift_JIS", "魔法", "魔法を追加します"}, {"Shift_JIS", "工業", "工業を追加します"}, {"Shift_JIS", "料理", "料理を追加します"},
    {"Shift_JIS", "武器", "武器を追加します"}, {"Shift_JIS", "道具", "道具を追加します"}, {"Shift_JIS", "冒険", "冒険を楽しむ"},
    {"Shift_JIS", "ゲーム", "ゲームを楽しくします"}, {"Shift_JIS", "ツール", "ツールを追加します"}, {"Shift_JIS", "まほう", "まほうのモッド"},
    {"Shift_JIS", "鉄MOD", "鉄の道具を追加します"}, {"Shift_JIS", "日本語のMOD", "日本語のモッドです"},
    {"EUC-KR", "철환", "철환을 추가합니다"}, {"EUC-KR", "칼", "칼을 추가합니다"}, {"EUC-KR", "철MOD", "철을 추가합니다"},
    {"EUC-KR", "철", "철을 추가합니다"}, {"EUC-KR", "키", "키를 추가합니다"}, {"EUC-KR", "탑", "탑을 추가합니다"},
    {"EUC-KR", "풀", "풀을 추가합니다"}, {"EUC-KR", "활", "활을 추가합니다"}, {"EUC-KR", "창", "창을 추가합니다"},
    {"EUC-KR", "검", "검을 추가합니다"}, {"EUC-KR", "불", "불을 추가합니다"}, {"EUC-KR", "물", "물을 추가합니다"},
    {"EUC-KR", "돌", "돌을 추가합니다"}, {"EUC-KR", "나무", "나무를 추가합니다"}, {"EUC-KR", "마법", "마법을 추가합니다"},
    {"EUC-KR", "세계", "세계를 추가합니다"}, {"EUC-KR", "모드", "모드를 추가합니다"}, {"EUC-KR", "도구", "도구를 추가합니다"},
    {"EUC-KR", "무기", "무기를 추가합니다"}, {"EUC-KR", "갑옷", "갑옷을 추가합니다"}, {"EUC-KR", "요리", "요리를 추가합니다"},
    {"EUC-KR", "철 MOD", "철을 추가합니다"}, {"EUC-KR", "활 MOD", "활을 추가합니다"}, {"EUC-KR", "Better 칼", "칼을 추가합니다"},
    {"EUC-KR", "한국어 모드", "새로운 블록을 추가합니다"},
    {"windows-1251", "Да", "Да, это мод"}, {"windows-1251", "Моды", "Набор модов"}, {"windows-1251", "Руды", "Новые руды"},
    {"windows-1251", "Мебель", "Новая мебель"}, {"windows-1251", "Меч", "Новый меч"}, {"windows-1251", "Лук", "Новый лук"},
    {"windows-1251", "Щит", "Новый щит"}, {"windows-1251", "Дом", "Новый дом"}, {"windows-1251", "Лес", "Новый лес"},
    {"windows-1251", "Мир", "Новый мир"}, {"windows-1251", "Маг", "Новый маг"}, {"windows-1251", "Огонь", "Новый огонь"},
    {"windows-1251", "Вода", "Новая вода"}, {"windows-1251", "Еда", "Новая еда"}, {"windows-1251", "Магия", "Новая магия"},
    {"windows-1251", "Нові блоки", "Нові блоки"}, {"windows-1251", "Соль", "Новая соль"}, {"windows-1251", "Несь", "Новая несь"},
    {"KOI8-R", "Оружие", "Новое оружие"}, {"KOI8-R", "Да", "Да, это мод"}, {"KOI8-R", "Меч", "Новый меч"}, {"KOI8-U", "їжа", "Додає їжу"},
    {"windows-1253", "Τόξο", "Νέο τόξο"}, {"windows-1253", "Νερό", "Νέο νερό"}, {"windows-1253", "ΝΕΑ ΟΠΛΑ", "Νέα όπλα"},
    {"windows-1253", "Όπλα", "Νέα όπλα"}, {"windows-1253", "Ζώα", "Νέα ζώα"}, {"windows-1253", "Γη", "Η γη"},
    {"windows-1253", "Φως", "Νέο φως"}, {"windows-1253", "Σπαθί", "Νέο σπαθί"}, {"windows-1253", "Κόσμος", "Νέος κόσμος"},
    {"windows-1253", "Μαγεία", "Νέα μαγεία"}, {"windows-1253", "Ο Κόσμος", "Νέος κόσμος"},
    {"windows-1250", "Żelazo Čaroděj", "Dodaje żelazo"}, {"windows-1250", "Ďábel", "Přidává ďábla"}, {"windows-1250", "Hráč", "Přidává hráče"},
    {"windows-1250", "Złoto", "Dodaje złoto"}, {"windows-1250", "Miecz", "Dodaje miecz"}, {"windows-1250", "Łuk", "Dodaje łuk"},
    {"windows-1250", "Kůň", "Přidává koně"}, {"windows-1250", "Dům", "Přidává dům"}, {"windows-1250", "Meč", "Přidává meč"},
    {"windows-1250", "Żółw", "Dodaje żółwie"}, {"windows-1250", "Győr Nástroje Ľadová", "Új eszközök"},
    {"windows-1252", "Café", "Ajoute un café"}, {"windows-1252", "Forêt", "Ajoute une forêt"}, {"windows-1252", "Bäume", "Neue Bäume"},
    {"windows-1252", "Niño", "Añade niños"}, {"windows-1252", "Økse", "Tilføjer økser"}, {"windows-1252", "Épée", "Ajoute une épée"},
    {"windows-1252", "Größe Mod", "Fügt größere Bäume hinzu"}, {"windows-1252", "Décor", "Ajoute du décor"},
    {"windows-1254", "Işık Modu", "Yeni ışık blokları"}, {"windows-1254", "Kılıç", "Yeni kılıç"}, {"windows-1254", "Ağaç", "Yeni ağaç"},
    {"windows-1254", "Dünya", "Yeni dünya"}, {"windows-1254", "Büyü", "Yeni büyü"}, {"windows-1254", "Şehir", "Yeni şehir"},
    {"windows-1255", "כלים", "מוסיף כלים"}, {"windows-1255", "שלום", "מוד חדש"}, {"windows-1255", "בית", "בית חדש"},
    {"windows-1255", "חרב", "חרב חדשה"}, {"windows-1255", "ביתReborn", "בית חדש"},
    {"windows-874", "สวน", "สวนใหม่"}, {"windows-874", "ดาบ", "ดาบใหม่"}, {"windows-874", "เวทมนตร์", "เวทมนตร์ใหม่"}, {"windows-874", "บ้าน", "บ้านใหม่"},
    {"UTF-8", "Pokémon中文版", "宝可梦"}, {"UTF-8", "Café中文", "咖啡"}, {"UTF-8", "Über中文", "中文"}, {"UTF-8", "Señor模组", "模组"},
    {"UTF-8", "Jürgen的模组", "模组"}, {"UTF-8", "Façade建筑", "建筑"}, {"UTF-8", "Ω-Craft", "Ω"}, {"UTF-8", "MineДом", "Дом"},
    {"UTF-8", "工业时代Ⅱ", "工业"}, {"UTF-8", "naïve 模组", "模组"}, {"UTF-8", "Café", "Café"}, {"UTF-8", "Décor", "Décor"},
    {"UTF-8", "中文", "中文"}, {"UTF-8", "魔法", "魔法"}, {"UTF-8", "Моды", "Моды"}, {"UTF-8", "Όπλα", "Όπλα"}, {"UTF-8", "Да", "Да"},
    {"UTF-8", "ÜberМод", "Мод"}, {"UTF-8", "한국어 모드", "모드"}, {"UTF-8", "Größe Mod", "Größe"}, {"UTF-8", "Żółw", "Żółw"},
    // Shift_JIS and Big5 characters whose second byte is an ASCII letter (read as one byte each, a
    // sign and a letter, or a formatting code); GBK whose bytes are UTF-8 Cyrillic too, or its
    // rarer characters; Thai that KOI8-U reads; Bulgarian with its vowel "ъ".
    {"Shift_JIS", "短", "短を追加します"}, {"Shift_JIS", "地", "地を追加します"}, {"Shift_JIS", "雨", "雨を追加します"},
    {"Shift_JIS", "船", "船を追加します"}, {"Shift_JIS", "羊", "羊を追加します"}, {"Shift_JIS", "氷", "氷を追加します"},
    {"Shift_JIS", "値", "値を追加します"}, {"Shift_JIS", "揚", "揚を追加します"}, {"Shift_JIS", "完", "完を追加します"},
    {"Shift_JIS", "琴", "琴を追加します"}, {"Shift_JIS", "糸", "糸を追加します"}, {"Big5", "低點", "低點的模組"}, {"Big5", "吧", "這個模組"},
    {"Big5", "廚廠", "廚房和工廠"}, {"GBK", "谢谢谢", "谢谢你"}, {"GBK", "小写 小写", "小写的字"}, {"GBK", "小小小", "小小的世界"},
    {"GBK", "小邪 小邪", "小邪的故事"}, {"GBK", "麒麟", "麒麟的世界"}, {"GBK", "翡翠", "翡翠宝石"}, {"GBK", "玛瑙", "玛瑙宝石"},
    {"windows-874", "หอคอย", "หอคอยใหม่"}, {"windows-874", "ทอง", "ทองใหม่"},
    {"windows-1251", "четвъртък", "Добавя четвъртък"}, {"windows-1251", "Път", "Нов път"},
    // Names an earlier decoder read: Hebrew whose tav Windows-1251 reads as "ъ" after three
    // consonants, Vietnamese after an ASCII capital beside GBK's rarer Han, UTF-8 Polish beside a
    // German description; single rare GB2312 characters that KOI8-R, Windows-1251 or -1253 read as
    // two letters and Windows-1258 as Vietnamese ones.
    {"windows-1255", "הרפתקה", "מוסיף הרפתקאות חדשות"}, {"windows-1258", "Gô\u0303", "Adds wood and new trees."},
    {"UTF-8", "Żelazo", "Fügt neue Erze und Werkzeuge hinzu."}, {"GBK", "跽", "跽坐"}, {"GBK", "樾", "树荫"},
    {"GBK", "嗝", "打嗝"}, {"GBK", "萃", "荟萃"}, {"GBK", "兖", "兖州"},
};

// The mcmod.info of a row, with or without its description.
std::string short_name_info(const ShortName& row, bool described) {
  const auto in = [&](const char* text) {
    return std::string_view(row.encoding) == "UTF-8" ? std::string(text) : orvi_test::encoded_as(row.encoding, text);
  };
  std::string info = "[{\"modid\":\"m\",\"name\":\"" + in(row.name) + "\",\"version\":\"1.0\"";
  if (described) info += ",\"description\":\"" + in(row.description) + "\"";
  return info + "}]";
}

std::string composed(const std::string& utf8) {
  UErrorCode status = U_ZERO_ERROR;
  std::string out;
  icu::Normalizer2::getNFCInstance(status)->normalize(icu::UnicodeString::fromUTF8(utf8), status).toUTF8String(out);
  return out;
}

}  // namespace

TEST(OldTextDecoder, ShortNamesInEachScriptReadRightOrNotAtAll) {
  int right = 0, file_name = 0, wrong = 0;
  std::set<std::string> read_right;
  for (const ShortName& row : kShortNames)
    for (const bool described : {false, true}) {
      const std::string info = short_name_info(row, described);
      ASSERT_EQ(info.find("\"name\":\"\""), std::string::npos) << row.encoding << " " << row.name;
      const auto entry = archives::read_mcmod_info(info);
      ASSERT_TRUE(entry.has_value()) << row.name;
      if (entry->name == composed(row.name)) {
        ++right;
        read_right.insert(std::string(row.encoding) + " " + row.name + (described ? " (described)" : ""));
      } else if (!entry->name && entry->name_unread) {
        ++file_name;
      } else {
        ++wrong;
        ADD_FAILURE() << row.encoding << " " << row.name << (described ? " (described)" : "") << " read as "
                      << entry->name.value_or("(none)");
      }
    }
  RecordProperty("right", right);
  RecordProperty("file_name", file_name);
  RecordProperty("wrong", wrong);
  std::printf("short old names: %d right, %d by file name, %d wrong\n", right, file_name, wrong);
  EXPECT_EQ(wrong, 0);
  // UTF-8 that joins an accented Latin word to Han reads as written; so do the short names only one
  // reading takes.
  for (const char* name : {"UTF-8 Pokémon中文版", "UTF-8 Jürgen的模组", "UTF-8 Café中文", "UTF-8 MineДом", "GBK 暮色",
                           "GBK 小MOD", "windows-1253 Τόξο", "windows-1251 Мебель", "windows-1255 הרפתקה",
                           "windows-1258 Gô\u0303", "windows-1258 Gô\u0303 (described)", "UTF-8 Żelazo (described)"})
    EXPECT_TRUE(read_right.contains(name)) << name;
}

// A digest of what the decoder makes of the broad set. When the decoder reads any of it
// otherwise, the name cache still holds what the earlier reading made of the player's files: the
// reading number goes up by one and its digest joins the list. Never change a digest already
// listed.
TEST(OldTextDecoder, ReadingNumberFollowsTheDecoder) {
  const std::map<uint32_t, uint64_t> digests = {
      {5, 0xb77317e93acbaed5ull},
      {6, 0xb3f9d9c67d0e864bull},
      {7, 0x237de9297c3cda98ull},
  };
  uint64_t digest = 0xcbf29ce484222325ull;  // 64-bit FNV-1a
  const auto add = [&](std::string_view bytes) {
    for (const char c : bytes) digest = (digest ^ static_cast<unsigned char>(c)) * 0x100000001b3ull;
    digest = (digest ^ 0x1e) * 0x100000001b3ull;
  };
  for (const ShortName& row : kShortNames)
    for (const bool described : {false, true}) {
      const auto read = archives::legacy_mod_text(short_name_info(row, described));
      add(read.document);
      for (const auto& member : read.unread) add(member);
    }
  const uint32_t reading = launcher_core::content::kIdentityFileReading;
  ASSERT_TRUE(digests.contains(reading)) << "reading " << reading << " has no digest: add {" << reading << ", 0x"
                                         << std::hex << digest << "ull}";
  EXPECT_EQ(digests.at(reading), digest)
      << "the decoder reads these names otherwise than reading " << reading << " did: make kIdentityFileReading "
      << reading + 1 << " and add {" << reading + 1 << ", 0x" << std::hex << digest << "ull}";
  EXPECT_EQ(digests.rbegin()->first, reading) << "the reading number is the last one listed";
}
