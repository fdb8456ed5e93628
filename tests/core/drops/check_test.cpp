// How dropped items fit an instance: Modrinth's facts first, the jar's loaders when Modrinth has
// no answer, and what the instance already holds of each item.
#include <gtest/gtest.h>

#include "core/content/archives/classify.h"
#include "core/drops/check.h"
#include "core/fs/sha1.h"
#include "drop_fixtures.h"
#include "support/temp_dir.h"

namespace stdfs = std::filesystem;
namespace dr = launcher_core::drops;
using launcher_core::content::archives::ModFitKind;
using orvi_test::drops::zip_at;

namespace {

// The file must already be on disk, because it is classified right here; the callers below build
// it with zip_at inside the same argument list. The item holds no unpack folder, as if it had been
// dropped directly.
std::pair<std::string, dr::DropEntry> check_item(const std::string& token, const stdfs::path& path) {
  return {token, dr::DropEntry{launcher_core::content::archives::classify_dropped_file(path), std::nullopt}};
}

std::string check_sha1_of(const stdfs::path& p) {
  return launcher_core::fs::sha1_file(p).value();
}

}  // namespace

TEST(DropCheck, TellsSameFilesOtherVersionsAndNothing) {
  orvi_test::TempDir tmp;
  const stdfs::path game = tmp / "inst";
  const auto alpha10 = orvi_test::zip_bytes(orvi_test::drops::fabric_jar("alpha", "1.0"));
  // The installed side covers the ways a mod can lie in an instance: disabled, enabled, and with
  // name and suffix in capitals. alpha is the one whose stored name differs from the dropped one,
  // so only its mod id links the two.
  orvi_test::write_file(game / "mods/alpha-1.0.jar.disabled", alpha10);
  orvi_test::write_file(game / "mods/x.jar.disabled", orvi_test::zip_bytes(orvi_test::drops::fabric_jar("xmod")));
  orvi_test::write_file(game / "mods/y.jar", orvi_test::zip_bytes(orvi_test::drops::fabric_jar("ymod", "1")));
  orvi_test::write_file(game / "mods/Z.JAR.DISABLED", orvi_test::zip_bytes(orvi_test::drops::fabric_jar("zmod", "3")));
  orvi_test::write_file(game / "resourcepacks/pack.zip", orvi_test::zip_bytes(orvi_test::drops::resource_pack()));
  stdfs::create_directories(game / "shaderpacks/shade.zip");  // a folder of that name is no match

  const stdfs::path in = tmp / "in";
  // The items are classified from their own files before the copies below overwrite the installed
  // ones. That order does no harm, since check_drops looks at the instance only afterwards.
  std::vector<std::pair<std::string, dr::DropEntry>> items{
      check_item("same-disabled", zip_at(in / "x.jar", orvi_test::drops::fabric_jar("xmod"))),
      check_item("same-name-other-bytes", zip_at(in / "y.jar", orvi_test::drops::fabric_jar("ymod", "2"))),
      check_item("other-version", zip_at(in / "alpha-1.1.jar", orvi_test::drops::fabric_jar("alpha", "1.1"))),
      check_item("upper-case-installed", zip_at(in / "z2.jar", orvi_test::drops::fabric_jar("zmod", "4"))),
      check_item("same-pack", zip_at(in / "pack.zip", orvi_test::drops::resource_pack())),
      check_item("folder-named-like-it", zip_at(in / "shade.zip", orvi_test::drops::shader_pack())),
  };
  // The same files byte for byte: a zip made twice can differ in its entries' times.
  stdfs::copy_file(in / "x.jar", game / "mods/x.jar.disabled", stdfs::copy_options::overwrite_existing);
  stdfs::copy_file(in / "pack.zip", game / "resourcepacks/pack.zip", stdfs::copy_options::overwrite_existing);
  const dr::CheckTarget target{game, "1.20.1", "fabric", {}};
  const auto rows = dr::check_drops(items, target, {});
  using D = dr::DropDuplicate;
  // One answer per item, in order. y.jar has the same name and mod id as the installed one but
  // other bytes, and gets no answer at all. alpha-1.1.jar finds alpha-1.0.jar.disabled, reported
  // without its suffix, while Z.JAR.DISABLED keeps its whole name.
  const std::optional<D> want[] = {
      D{dr::DuplicateKind::Same, {}, {}},
      std::nullopt,
      D{dr::DuplicateKind::OtherVersion, "alpha-1.0.jar", "1.0"},
      D{dr::DuplicateKind::OtherVersion, "Z.JAR.DISABLED", "3"},
      D{dr::DuplicateKind::Same, {}, {}},
      std::nullopt,
  };
  ASSERT_EQ(rows.size(), items.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    // Rows come back in the order of the items and carry their tokens, which is how a caller
    // matches them up.
    EXPECT_EQ(rows[i].token, items[i].first);
    EXPECT_EQ(rows[i].duplicate, want[i]) << items[i].first;
  }
  // On the wire: a choice tagged by `kind`; another version always carries `file` and `version`.
  EXPECT_EQ(launcher_core::json::to_json(*rows[0].duplicate), R"({"kind":"same"})");
  // A version that is not known stays in the JSON as null instead of being left out, unlike the
  // fields of `same`, which are absent.
  EXPECT_EQ(launcher_core::json::to_json(D{dr::DuplicateKind::OtherVersion, "a.jar", std::nullopt}),
            R"({"kind":"otherVersion","file":"a.jar","version":null})");
  EXPECT_EQ(launcher_core::json::to_json(*rows[2].duplicate), R"({"kind":"otherVersion","file":"alpha-1.0.jar","version":"1.0"})");
  EXPECT_TRUE(dr::index_installed_mods(tmp / "no-such-instance").empty());
  // A quit stops the reading of the installed jars: after the first, nothing more is read.
  int asked = 0;
  // The stop function is asked before each jar: the first answer is false and one mod is read, the
  // second is true and ends the loop. So one entry and two questions, although more jars are
  // installed.
  EXPECT_EQ(dr::index_installed_mods(game, [&] { return ++asked > 1; }).size(), 1u);
  EXPECT_EQ(asked, 2);
  // A check keeps what it read of the installed jars; one changed since is read again.
  orvi_test::write_file(game / "mods/alpha-1.0.jar.disabled", orvi_test::zip_bytes(orvi_test::drops::fabric_jar("alpha", "1.0.1")));
  // The index is keyed by mod id, so the rewritten file is found under alpha again, now with the
  // new version instead of the remembered 1.0.
  EXPECT_EQ(dr::index_installed_mods(game).at("alpha").version, "1.0.1");
  // And the hashing of a dropped file against the instance's: a stopped hash tells no sameness.
  const auto& same_disabled = items[0].second.file;
  EXPECT_EQ(dr::same_file_flag(game, same_disabled), true);
  EXPECT_EQ(dr::same_file_flag(game, same_disabled, [] { return true; }), false);
}

// Each mod stands for one source of judgement: fab and forgy are known only by their jars, known
// has facts from the look-up, and the pack needs no loader.
TEST(DropCheck, JudgesModsByModrinthThenByTheirJars) {
  orvi_test::TempDir tmp;
  const stdfs::path in = tmp / "in";
  const auto fabric = zip_at(in / "fab.jar", orvi_test::drops::fabric_jar("fab"));
  const auto forge = zip_at(in / "forge.jar", orvi_test::drops::forge_jar("forgy"));
  const auto known = zip_at(in / "known.jar", orvi_test::drops::fabric_jar("known"));
  const auto pack = zip_at(in / "pack.zip", orvi_test::drops::resource_pack());
  const std::vector<std::pair<std::string, dr::DropEntry>> items{
      check_item("fab", fabric), check_item("forge", forge), check_item("known", known), check_item("pack", pack)};
  // The answer comes back under an upper-case hash, so matching it to the file must ignore case.
  // If it did not, known would be judged by its jar and the WrongGame row below would fail.
  std::string known_upper = check_sha1_of(known);
  for (char& c : known_upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  int asked = 0;
  const dr::FactsLookup modrinth = [&](const std::vector<std::string>& hashes)
      -> launcher_core::Result<std::map<std::string, dr::ModFacts>, std::string> {
    ++asked;
    // Four items but three hashes, as the pack is not asked about. EXPECT is used because ASSERT
    // returns without a value and cannot stand in a lambda that returns one.
    EXPECT_EQ(hashes.size(), 3u);
    return std::map<std::string, dr::ModFacts>{
        {known_upper, {{"fabric"}, {"1.19.2", "1.20", "1.20.1", "23w13a", "1.20.2-pre1"}}}};
  };
  const dr::FactsLookup offline = [&](const std::vector<std::string>&)
      -> launcher_core::Result<std::map<std::string, dr::ModFacts>, std::string> {
    ++asked;
    // A failed look-up does not fail the check; the mods are then judged by the loaders their jars
    // declare.
    return launcher_core::err(std::string("connection refused"));
  };
  struct Case {
    const char* name;
    dr::CheckTarget target;
    const dr::FactsLookup* facts;
    ModFitKind fab, forge, known;
  };
  const stdfs::path game = tmp / "inst";
  // The facts of known name fabric and 1.20.1, so it fits the first row. On 1.18.2 it turns to
  // WrongGame, while fab, without facts, still fits. NeoForge takes a Forge mod on 1.20.1 but not
  // on 1.20.4.
  const Case cases[] = {
      {"fabric instance, known game version", {game, "1.20.1", "fabric", {}}, &modrinth, ModFitKind::Fits, ModFitKind::WrongLoader,
       ModFitKind::Fits},
      {"older game version", {game, "1.18.2", "fabric", {}}, &modrinth, ModFitKind::Fits, ModFitKind::WrongLoader,
       ModFitKind::WrongGame},
      {"neoforge 1.20.1 takes forge mods", {game, "1.20.1", "neoforge", {}}, &modrinth, ModFitKind::WrongLoader,
       ModFitKind::Fits, ModFitKind::WrongLoader},
      {"neoforge 1.20.4 does not", {game, "1.20.4", "neoforge", {}}, &offline, ModFitKind::WrongLoader,
       ModFitKind::WrongLoader, ModFitKind::WrongLoader},
      {"vanilla", {game, "1.20.1", std::nullopt, {}}, &modrinth, ModFitKind::NoLoader, ModFitKind::NoLoader,
       ModFitKind::NoLoader},
      {"offline never says wrongGame", {game, "1.18.2", "fabric", {}}, &offline, ModFitKind::Fits, ModFitKind::WrongLoader,
       ModFitKind::Fits},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    asked = 0;
    const auto rows = dr::check_drops(items, c.target, *c.facts);
    // All mods of a drop share a single look-up, also when the instance has no loader and the
    // answer cannot change the outcome.
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(rows[0].fit.kind, c.fab);
    EXPECT_EQ(rows[1].fit.kind, c.forge);
    EXPECT_EQ(rows[2].fit.kind, c.known);
    EXPECT_EQ(rows[3].fit.kind, ModFitKind::Fits);
  }
  const auto old = dr::check_drops(items, cases[1].target, modrinth);
  // Newest first and releases only: of the five versions in the facts, 23w13a and 1.20.2-pre1 are
  // left out.
  EXPECT_EQ(old[2].fit.supports, (std::vector<std::string>{"1.20.1", "1.20", "1.19.2"}));
  EXPECT_EQ(old[1].fit.needs, (std::vector<std::string>{"forge"}));

  // A connector mod in the same drop lets Fabric mods onto NeoForge; no mods, no request.
  auto with_connector = items;
  with_connector.push_back(check_item("connector", zip_at(in / "connector.jar", orvi_test::drops::fabric_jar("connector"))));
  // fab was WrongLoader for this very target in the table above; the added connector jar is the
  // only difference.
  EXPECT_EQ(dr::check_drops(with_connector, {game, "1.20.4", "neoforge", {}}, offline)[0].fit.kind, ModFitKind::Fits);
  asked = 0;
  EXPECT_EQ(dr::check_drops({check_item("pack", pack)}, cases[0].target, modrinth).size(), 1u);
  EXPECT_EQ(asked, 0);
}
