/*
 * Writes export archives in the four formats and reads them back through the pack readers or entry
 * by entry with libzip. SetUp fills an instance, scans it into a shared plan and puts download
 * links on two mods, and options() turns that plan into a selection. Tests that need other files
 * extend a copy of the plan or scan again, so the writer meets sources that are too large, badly
 * named, gone or replaced by links. Failed exports are also checked for what they leave in the
 * output folder.
 */
#include <gtest/gtest.h>

#include <zip.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "core/modpack/curseforge_pack.h"
#include "core/modpack/export/scan.h"
#include "core/modpack/export/writer.h"
#include "core/modpack/mmc_pack_reader.h"
#include "core/modpack/modrinth_pack.h"
#include "support/temp_dir.h"

using namespace launcher_core::modpack;
using namespace launcher_core::modpack::pack_export;
using launcher_core::instance::LoaderKind;
using launcher_core::instance::LoaderRef;
using orvi_test::read_file;
using orvi_test::write_file;

namespace {

struct ZipEntry {
  std::string data;
  uint16_t method = 0;
  time_t mtime = 0;
};

// Reads the whole archive into memory, keyed by entry name. An archive that cannot be opened gives
// an empty map, so a later at() throws rather than passing quietly. Should a name occur twice, the
// later entry replaces the earlier one.
std::map<std::string, ZipEntry> read_zip(const std::filesystem::path& path) {
  std::map<std::string, ZipEntry> out;
  int e = 0;
  zip_t* z = zip_open(path.c_str(), ZIP_RDONLY, &e);
  if (!z) return out;
  for (zip_int64_t i = 0; i < zip_get_num_entries(z, 0); ++i) {
    zip_stat_t st;
    zip_stat_index(z, static_cast<zip_uint64_t>(i), 0, &st);
    ZipEntry entry;
    entry.method = st.comp_method;
    entry.mtime = st.mtime;
    // The buffer is sized from the uncompressed size before reading; an empty entry has nothing to
    // read and skips the call.
    entry.data.resize(st.size);
    zip_file_t* f = zip_fopen_index(z, static_cast<zip_uint64_t>(i), 0);
    if (st.size) zip_fread(f, entry.data.data(), st.size);
    zip_fclose(f);
    // The name belongs to the open archive, so it is copied into the map before zip_close.
    out[st.name] = std::move(entry);
  }
  zip_close(z);
  return out;
}

std::vector<std::string> folder_names(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
  // Directory order is unspecified, so the names are sorted to compare with a fixed list.
  std::sort(names.begin(), names.end());
  return names;
}

// The files are written before the scan and the plan is not refreshed afterwards. A test that adds
// a file later must add an item by hand or scan again to have it exported.
class ExportWriterTest : public ::testing::Test {
 protected:
  orvi_test::TempDir root;
  std::filesystem::path game = root / "instances/abc";
  std::filesystem::path out = root / "out";
  ExportPlan plan;

  void SetUp() override {
    write_file(game / "Orvi/instance.json", "{}");
    write_file(game / "Orvi/libraries/local/lib.jar", "local library");
    write_file(game / "Orvi/patches.json", R"({"format":1,"patches":[{"uid":"com.example.extra","version":"2"}]})");
    write_file(game / "mods/linked.jar", "linked mod bytes");
    write_file(game / "mods/own.jar", "own mod bytes");
    write_file(game / "mods/off.jar.disabled", "disabled mod");
    // Long and repetitive text under a name that is not stored as is, so the entry's compression
    // method can be checked.
    write_file(game / "config/own.toml", std::string(5000, 'c'));
    write_file(game / "options.txt", "lang:en_us");
    // Scanned into the plan but not preselected, so options() leaves it out and its absence from
    // an archive can be checked.
    write_file(game / "servers.dat", "private");
    std::filesystem::create_directories(out);
    launcher_core::instance::InstanceConfig config;
    config.name = "Fixture";
    config.game_version = "1.20.1";
    config.loader = LoaderRef{LoaderKind::Fabric, "0.15.11"};
    auto scanned = build_export_plan(root.path(), "abc", config);
    ASSERT_TRUE(scanned) << scanned.error().to_string();
    plan = std::move(scanned).value();
    // The links are set here by hand, which fixes the URLs and ids the tests look for. Matching by
    // key leaves own.jar without a link, so it has to be carried.
    for (auto& item : plan.items) {
      if (item.key == "mods/linked.jar") {
        item.modrinth_link = ModrinthLink{"https://cdn.modrinth.com/data/AAAA/versions/BBBB/linked.jar",
                                          std::string(128, 'e')};
        item.curseforge_link = CurseForgeLink{"Linked", "Someone", std::string("https://example.com/linked"), 11, 22};
      }
      // A disabled mod with a link: the Modrinth export must still carry its file instead of
      // referencing it, as the list of carried files below shows.
      if (item.key == "mods/off.jar.disabled") {
        item.modrinth_link = ModrinthLink{"https://cdn.modrinth.com/x/off.jar", std::string(128, 'f')};
      }
    }
  }

  // Selects the preselected rows plus disabled mods, which are off by default. That makes five
  // files: linked.jar, own.jar, off.jar.disabled, own.toml and options.txt. The padded name and
  // the empty version are there to be cleaned up by the writer: they read back as Shared and
  // 1.0.0.
  ExportOptions options(ExportFormat format) {
    ExportOptions o;
    o.format = format;
    o.name = "  Shared  ";
    o.version = "";
    for (const auto& item : plan.items)
      if (item.default_on || item.disabled) o.selected_keys.push_back(item.key);
    return o;
  }
};

TEST_F(ExportWriterTest, EachFormatReadsBackThroughOurImport) {
  // Modrinth: the linked mod is referenced, everything else selected is carried.
  const auto mr = out / "pack.mrpack";
  auto written = write_export_archive(plan, options(ExportFormat::Modrinth), mr);
  ASSERT_TRUE(written) << written.error().to_string();
  // Of the five selected files one is referenced and four are carried.
  EXPECT_EQ(written->linked, 1u);
  EXPECT_EQ(written->packed, 4u);
  EXPECT_EQ(written->bytes, std::filesystem::file_size(mr));
  auto mr_plan = read_modrinth_pack(mr);
  ASSERT_TRUE(mr_plan) << mr_plan.error().to_string();
  EXPECT_EQ(mr_plan->preview.name, "Shared");
  EXPECT_EQ(mr_plan->preview.version, "1.0.0");
  EXPECT_EQ(mr_plan->preview.loader, (LoaderRef{LoaderKind::Fabric, "0.15.11"}));
  ASSERT_EQ(mr_plan->downloads.size(), 1u);
  EXPECT_EQ(mr_plan->downloads[0].path, "mods/linked.jar");
  std::vector<std::string> carried;
  for (const auto& o : mr_plan->overrides) carried.push_back(o.rel_path);
  EXPECT_EQ(carried, (std::vector<std::string>{"config/own.toml", "mods/off.jar.disabled", "mods/own.jar", "options.txt"}));
  const auto entries = read_zip(mr);
  // The method follows the name below the disabled suffix: off.jar.disabled is treated as a jar
  // and stored without compression.
  EXPECT_EQ(entries.at("overrides/mods/off.jar.disabled").method, ZIP_CM_STORE);
  EXPECT_EQ(entries.at("overrides/mods/own.jar").method, ZIP_CM_STORE);
  EXPECT_EQ(entries.at("overrides/config/own.toml").method, ZIP_CM_DEFLATE);
  EXPECT_EQ(entries.at("overrides/config/own.toml").data, std::string(5000, 'c'));
  EXPECT_FALSE(entries.contains("overrides/servers.dat"));
  // ZIP times are local times without a zone, so the stamp is turned back with localtime_r;
  // reading it as UTC could land on the day before. tm_year counts from 1900 and tm_mon from zero,
  // so 80, 0 and 1 mean 1 January 1980, the earliest date the format can hold.
  struct tm t {};
  const time_t stamp = entries.at("modrinth.index.json").mtime;
  localtime_r(&stamp, &t);
  EXPECT_EQ(t.tm_year, 80);
  EXPECT_EQ(t.tm_mon, 0);
  EXPECT_EQ(t.tm_mday, 1);

  // CurseForge: the manifest names the linked project; the rest is under overrides/.
  const auto cf = out / "cf.zip";
  ASSERT_TRUE(write_export_archive(plan, options(ExportFormat::CurseForge), cf));
  auto cf_pack = curseforge::read_curseforge_manifest(cf);
  ASSERT_TRUE(cf_pack) << cf_pack.error().to_string();
  ASSERT_EQ(cf_pack->manifest.files.size(), 1u);
  // The first of the two ids set in the fixture's CurseForge link.
  EXPECT_EQ(cf_pack->manifest.files[0].project_id, 11u);
  EXPECT_EQ(cf_pack->loader, (LoaderRef{LoaderKind::Fabric, "0.15.11"}));
  EXPECT_EQ(cf_pack->override_entries.size(), 4u);
  // Address, name and author all come from the link set in SetUp, and own.jar, which has none, is
  // not listed.
  EXPECT_EQ(read_zip(cf).at("modlist.html").data,
            "<ul>\n<li><a href=\"https://example.com/linked\">Linked (by Someone)</a></li>\n</ul>\n");

  // MultiMC: libraries, patches and every selected file; nothing referenced.
  const auto mmc = out / "mmc.zip";
  auto mmc_written = write_export_archive(plan, options(ExportFormat::MultiMc), mmc);
  ASSERT_TRUE(mmc_written);
  EXPECT_EQ(mmc_written->linked, 0u);
  // The five selected files and the one library; the patch is not counted.
  EXPECT_EQ(mmc_written->packed, 6u);
  auto mmc_plan = read_mmc_pack(mmc);
  ASSERT_TRUE(mmc_plan) << mmc_plan.error().to_string();
  EXPECT_EQ(mmc_plan->preview.loader, (LoaderRef{LoaderKind::Fabric, "0.15.11"}));
  // The library is not among the overrides but is read back separately, so five remain here and
  // one in patch_libraries.
  EXPECT_EQ(mmc_plan->overrides.size(), 5u);
  ASSERT_TRUE(mmc_plan->component_patches);
  EXPECT_EQ(mmc_plan->component_patches->patches.at(0).uid, "com.example.extra");
  EXPECT_EQ(mmc_plan->patch_libraries.size(), 1u);

  // Full offline: an index without files, every selected file carried, linked ones too.
  const auto full = out / "full.zip";
  auto full_written = write_export_archive(plan, options(ExportFormat::FullOffline), full);
  ASSERT_TRUE(full_written);
  EXPECT_EQ(full_written->linked, 0u);
  // The Modrinth reader opens this format as well: its index just lists no downloads, and
  // linked.jar is found among the five overrides.
  auto full_plan = read_modrinth_pack(full);
  ASSERT_TRUE(full_plan) << full_plan.error().to_string();
  EXPECT_TRUE(full_plan->downloads.empty());
  EXPECT_EQ(full_plan->overrides.size(), 5u);
  // Exactly the four archives, so no successful export has left a temporary file next to its
  // result.
  EXPECT_EQ(folder_names(out), (std::vector<std::string>{"cf.zip", "full.zip", "mmc.zip", "pack.mrpack"}));
}

TEST_F(ExportWriterTest, EmptySelectionWritesOnlyTheDocuments) {
  ExportOptions o = options(ExportFormat::Modrinth);
  // An empty selection is valid and does not mean everything.
  o.selected_keys.clear();
  const auto dest = out / "empty.mrpack";
  auto written = write_export_archive(plan, o, dest);
  ASSERT_TRUE(written);
  EXPECT_EQ(written->packed, 0u);
  const auto entries = read_zip(dest);
  // One entry in all, so not even an empty overrides folder is written.
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_TRUE(entries.contains("modrinth.index.json"));
}

TEST_F(ExportWriterTest, CancellingLeavesNoTemporaryFileAndTheDestinationUnchanged) {
  write_file(game / "big.bin", std::string(3 << 20, 'b'));
  // The shared plan was made before big.bin existed, so a copy gets the item by hand, with the
  // size the file really has.
  auto rescanned = plan;
  rescanned.items.push_back(ExportPlanItem{.key = "big.bin", .label = "big.bin",
                                           .files = {ExportFile{"big.bin", game / "big.bin", 3 << 20}}});
  ExportOptions o = options(ExportFormat::FullOffline);
  o.selected_keys.push_back("big.bin");
  const auto dest = out / "keep.zip";
  // A file already stands at the destination, which shows whether a cancelled export touches it.
  write_file(dest, "the earlier export");
  uint64_t last_done = 0;
  int polls = 0;
  // Both hooks share last_done by reference: the progress hook stores the bytes done and the first
  // hook asks to stop once they exceed 1 MiB. Cancelling thus happens in the middle of writing the
  // 3 MiB file, not before the start.
  ExportHooks hooks{[&] { return last_done > (1u << 20); }, [&](uint64_t done, uint64_t) {
                      last_done = done;
                      ++polls;
                    }};
  auto written = write_export_archive(rescanned, o, dest, hooks);
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().kind, ModpackError::Kind::Cancelled);
  EXPECT_LT(last_done, 2u << 20);  // stopped within a chunk or two of the request
  EXPECT_EQ(read_file(dest), "the earlier export");
  // The temporary file of the broken-off export must be gone as well, leaving just the earlier
  // archive.
  EXPECT_EQ(folder_names(out), std::vector<std::string>{"keep.zip"});
}

TEST_F(ExportWriterTest, RefusalsBeforeAndDuringWriting) {
  const auto dest = out / "x.zip";
  // Returns a copy of the plan with one more item under the fixed key extra. That key is in the
  // selection below, so whatever file is passed in reaches the writer.
  auto with = [&](ExportFile file) {
    auto p = plan;
    p.items.push_back(ExportPlanItem{.key = "extra", .label = "extra", .files = {std::move(file)}});
    return p;
  };
  ExportOptions o = options(ExportFormat::FullOffline);
  o.selected_keys.push_back("extra");

  // 4 GiB or more is refused before anything exists; one byte less passes the check.
  auto huge = write_export_archive(with({"big.bin", game / "options.txt", 4294967296ull}), o, dest);
  // The file on disk is tiny, so the refusal rests on the size stated in the plan. 4294967296 is 2
  // to the power of 32, one more than a 32-bit size field can hold.
  ASSERT_FALSE(huge);
  EXPECT_EQ(huge.error().to_string(), "整合包有问题：big.bin 超过 4 GB，整合包里放不下");
  EXPECT_TRUE(folder_names(out).empty());

  // Names another system cannot unpack, or that differ from another only by letter case.
  for (const std::string rel : {"config/a:b.txt", "config/CON.txt", "config/name.", "Options.txt"}) {
    // Windows allows no colon in a name, reserves CON whatever extension follows, and drops a
    // trailing dot. Options.txt collides with the selected options.txt where case is ignored. The
    // error has to contain the name, so that the player can find the file.
    auto refused = write_export_archive(with({rel, game / "options.txt", 3}), o, dest);
    ASSERT_FALSE(refused) << rel;
    EXPECT_NE(refused.error().to_string().find(rel), std::string::npos) << refused.error().to_string();
  }

  // A source that is gone, or was swapped for a link after the scan, fails naming it.
  std::filesystem::create_symlink(game / "servers.dat", game / "swapped.txt");
  // The link points to servers.dat, which holds 7 bytes, just the size stated here. A wrong size
  // can therefore not be what makes that export fail. The error names the link itself, not its
  // target.
  for (const auto& path : {game / "gone.txt", game / "swapped.txt"}) {
    auto failed = write_export_archive(with({"extra.txt", path, 7}), o, dest);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().kind, ModpackError::Kind::Io);
    EXPECT_EQ(failed.error().path, path);
  }
  EXPECT_TRUE(folder_names(out).empty());

  // A destination folder that is gone.
  auto nowhere = write_export_archive(plan, o, root / "missing/x.zip");
  // The missing folder is not created on the way; the export fails instead.
  ASSERT_FALSE(nowhere);
  EXPECT_EQ(nowhere.error().kind, ModpackError::Kind::Io);
}

// The plan is made when the dialog opens; a folder swapped for a link afterwards (config, a
// world, the instance's libraries) is not followed when the archive is written, in any format.
TEST_F(ExportWriterTest, AFolderSwappedForALinkAfterThePlanIsNotFollowed) {
  // Each file that is about to be replaced has a namesake behind its link. Following the link
  // would therefore find something to pack, and a missing file cannot explain the failure.
  const auto outside = root / "outside";
  write_file(outside / "own.toml", "outside secret");
  write_file(outside / "lib.jar", "outside library");
  write_file(game / "saves/W/level.dat", "world");
  // Scanned again because saves/W did not exist when SetUp made its plan. The lambda is called on
  // the spot to build the config within the argument.
  auto rescanned = build_export_plan(root.path(), "abc", [] {
    launcher_core::instance::InstanceConfig c;
    c.name = "Fixture";
    c.game_version = "1.20.1";
    return c;
  }());
  ASSERT_TRUE(rescanned) << rescanned.error().to_string();
  const ExportPlan planned = std::move(rescanned).value();

  // One folder to replace, what the link in its place points to, and the formats whose archives
  // would carry its files.
  struct Swap {
    std::filesystem::path folder;
    std::filesystem::path target;
    std::vector<ExportFormat> formats;
  };
  const std::vector<ExportFormat> all = {ExportFormat::FullOffline, ExportFormat::Modrinth, ExportFormat::CurseForge,
                                         ExportFormat::MultiMc};
  write_file(outside / "world/level.dat", "outside world");
  // Only the MultiMC/Prism archive carries the instance's libraries.
  for (const auto& swap : {Swap{game / "config", outside, all}, Swap{game / "saves/W", outside / "world", all},
                           Swap{game / "Orvi/libraries/local", outside, {ExportFormat::MultiMc}}}) {
    SCOPED_TRACE(swap.folder.string());
    // The folder is moved aside rather than deleted, so that it can be put back unchanged for the
    // next round.
    const auto kept = root / "kept";
    std::filesystem::rename(swap.folder, kept);
    std::filesystem::create_directory_symlink(swap.target, swap.folder);
    for (auto format : swap.formats) {
      ExportOptions o;
      o.format = format;
      // Selects every row, since worlds are not preselected and the swapped save would otherwise
      // never be read.
      for (const auto& item : planned.items) o.selected_keys.push_back(item.key);
      auto written = write_export_archive(planned, o, out / "x.zip");
      ASSERT_FALSE(written);
      EXPECT_EQ(written.error().kind, ModpackError::Kind::Io) << written.error().to_string();
      // Checked after each format, so a partly written archive cannot go unnoticed until a later
      // one.
      EXPECT_TRUE(folder_names(out).empty());
    }
    // remove() takes away the link, not the folder behind it. Both steps are needed before the
    // next round: the name kept is used again, and one swapped folder at a time shows which of
    // them is refused.
    std::filesystem::remove(swap.folder);
    std::filesystem::rename(kept, swap.folder);
  }
  // Put back, the same plan writes.
  ExportOptions o;
  o.format = ExportFormat::FullOffline;
  for (const auto& item : planned.items) o.selected_keys.push_back(item.key);
  // Success here shows that the links caused the failures above, not the plan or the selection.
  EXPECT_TRUE(write_export_archive(planned, o, out / "x.zip"));
}

TEST(ExportCompression, StoredOrDeflatedByName) {
  struct Case {
    std::string name;
    bool stored;
  };
  // Case is ignored, so Shader.PNG is stored. A disabled suffix is taken off first: a.gz.disabled
  // is judged as a.gz and stored, while .disabled alone leaves no extension and is deflated. The
  // ending must match in full, so level.dat_old is deflated, and a name may consist of nothing but
  // the ending, as .gz does.
  for (const Case& c : std::vector<Case>{{"CONFIG/Shader.PNG", true},
                                         {"world/level.dat_old", false},
                                         {"a.gz.disabled", true},
                                         {".gz", true},
                                         {"ab", false},
                                         {".disabled", false},
                                         {"mods/a.jar.disabled", true},
                                         {"region/r.0.0.mca", true},
                                         {"notes.txt", false}}) {
    EXPECT_EQ(stored_without_compression(c.name), c.stored) << c.name;
  }
}

}  // namespace
