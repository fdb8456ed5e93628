// Recognising a drop: the rows of files, folders and bundles (nested ones too), the one byte
// budget of a drop, the 64-path limit, a FIFO that must not block, icons, and the unpack folders
// that live as long as an item holds them.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>

#include "core/drops/recognize.h"
#include "core/drops/registry.h"
#include "drop_fixtures.h"
#include "support/temp_dir.h"

namespace stdfs = std::filesystem;
namespace dr = launcher_core::drops;
using dr::DropKind;
using dr::DropProblem;
using orvi_test::drops::zip_at;

namespace {

// The deleter removes the folder on the spot, in the thread that drops the last hold. The tests
// can therefore check right after a release that a folder is gone.
dr::RecognizeOptions recognize_now_options() {
  dr::RecognizeOptions o;
  o.deleter = [](stdfs::path p) { dr::delete_unpack_folder(p); };
  return o;
}

// An empty `problem` means the item was accepted. `from` is the name of the bundle that directly
// contains the item, and is empty for things dropped themselves.
struct RowWant {
  std::string name;
  DropKind kind;
  std::optional<DropProblem> problem;
  std::optional<std::string> from;
};

}  // namespace

TEST(DropRecognition, ListsFilesFoldersAndTheItemsOfBundles) {
  orvi_test::TempDir tmp;
  const stdfs::path in = tmp / "in";
  const stdfs::path store = tmp / "game/.qorn-store";
  // Not real level data: a folder counts as a world here because it has a level.dat, whatever the
  // bytes are.
  const std::string world_dat(16, 'w');
  // The order of this list is the order of the rows expected below. bundle.zip mixes mods, a world
  // and a text file; outer.zip has a mod beside a second bundle, which in turn has two shader
  // packs and a text file.
  std::vector<stdfs::path> dropped{
      zip_at(in / "alpha.jar", orvi_test::drops::fabric_jar("alpha", "1.0", true)),
      zip_at(in / "pack.zip", orvi_test::drops::resource_pack()),
      zip_at(in / "shade.zip", orvi_test::drops::shader_pack()),
      zip_at(in / "bundle.zip", {{"a.jar", orvi_test::zip_bytes(orvi_test::drops::fabric_jar("a"))},
                                 {"b.jar", orvi_test::zip_bytes(orvi_test::drops::fabric_jar("b"))},
                                 {"c.jar", orvi_test::zip_bytes(orvi_test::drops::forge_jar("c"))},
                                 {"My World/level.dat", world_dat},
                                 {"readme.txt", "hi"}}),
      zip_at(in / "outer.zip", {{"d.jar", orvi_test::zip_bytes(orvi_test::drops::fabric_jar("d"))},
                                {"shaders.zip", orvi_test::zip_bytes({{"s1.zip", orvi_test::zip_bytes(orvi_test::drops::shader_pack("1"))},
                                                                      {"s2.zip", orvi_test::zip_bytes(orvi_test::drops::shader_pack("2"))},
                                                                      {"notes.txt", "n"}})}}),
  };
  // Opening a FIFO for reading blocks until someone opens it for writing, and nobody does here. If
  // the recogniser opened it, the test would hang instead of failing.
  ASSERT_EQ(::mkfifo((in / "pipe").c_str(), 0600), 0);
  dropped.push_back(in / "pipe");
  stdfs::create_directories(in / "plain folder/sub");
  dropped.push_back(in / "plain folder");
  stdfs::create_directories(in / "Lone World");
  orvi_test::write_file(in / "Lone World/level.dat", world_dat);
  dropped.push_back(in / "Lone World");
  // The first four bytes are the signature of a zip entry, the rest is no archive. Looking at the
  // signature alone would take this for a zip.
  orvi_test::write_file(in / "broken.zip", "PK\x03\x04 not really");
  dropped.push_back(in / "broken.zip");

  const auto got = dr::recognize_paths(dropped, store, recognize_now_options());

  // A bundle that opens has no row of its own; its items stand in its place. For the nested one
  // `from` is the inner shaders.zip, not outer.zip.
  const std::vector<RowWant> want{
      {"alpha.jar", DropKind::Mod, {}, {}},
      {"pack.zip", DropKind::ResourcePack, {}, {}},
      {"shade.zip", DropKind::Shader, {}, {}},
      {"a.jar", DropKind::Mod, {}, "bundle.zip"},
      {"b.jar", DropKind::Mod, {}, "bundle.zip"},
      {"c.jar", DropKind::Mod, {}, "bundle.zip"},
      {"My World", DropKind::World, {}, "bundle.zip"},
      {"d.jar", DropKind::Mod, {}, "outer.zip"},
      {"s1.zip", DropKind::Shader, {}, "shaders.zip"},
      {"s2.zip", DropKind::Shader, {}, "shaders.zip"},
      {"pipe", DropKind::Unknown, DropProblem::NotGameFile, {}},
      {"plain folder", DropKind::Unknown, DropProblem::Folder, {}},
      {"Lone World", DropKind::World, {}, {}},
      {"broken.zip", DropKind::Unknown, DropProblem::NotGameFile, {}},
  };
  // The loop indexes got.entries by the size of want, so a different count has to end the test
  // here.
  ASSERT_EQ(got.entries.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(want[i].name);
    const auto& f = got.entries[i].file;
    EXPECT_EQ(f.name, want[i].name);
    EXPECT_EQ(f.kind, want[i].kind);
    EXPECT_EQ(f.problem, want[i].problem);
    EXPECT_EQ(f.from, want[i].from);
    // An item holds an unpack folder exactly when it came out of a bundle; what was dropped
    // directly stays where the user has it.
    EXPECT_EQ(got.entries[i].unpack.has_value(), want[i].from.has_value());
  }
  // The nested bundle's rest row comes before its container's; a bundle of only items has none.
  EXPECT_EQ(got.rests, (std::vector<dr::BundleRest>{{"bundle.zip", 1}, {"shaders.zip", 1}}));
  // The items of one dropped bundle share one unpack folder below tmp/drops.
  EXPECT_EQ(got.entries[3].unpack->path(), got.entries[6].unpack->path());
  // Index 7 is d.jar from outer.zip and 8 is s1.zip from the bundle inside it. The nested bundle
  // unpacks below the outer one's folder, so both share one hold.
  EXPECT_EQ(got.entries[7].unpack->path(), got.entries[8].unpack->path());
  EXPECT_EQ(got.entries[3].unpack->path().parent_path(), store / "tmp/drops");
  EXPECT_TRUE(got.entries[8].file.path.string().starts_with(got.entries[7].unpack->path().string()));

  // The rows: an icon as a data URL, null where nothing is known, the size as a number.
  const auto rows = dr::build_drop_rows(got, store, {});
  // With an empty inspector no folder is looked into, and the rows still match the entries one to
  // one.
  ASSERT_EQ(rows.payload.items.size(), want.size());
  EXPECT_TRUE(rows.payload.items[0].icon->starts_with("data:image/png;base64,"));
  EXPECT_EQ(rows.payload.items[0].title, "alpha");
  EXPECT_EQ(rows.payload.items[0].version, "1.0");
  const std::string pipe_row = launcher_core::json::to_json(rows.payload.items[10]);
  // The comparison starts at the name because the token before it differs from row to row. The
  // size is written as a floating-point number, so an item without one shows 0.0.
  EXPECT_EQ(pipe_row.substr(pipe_row.find(",\"name\"")),
            R"(,"name":"pipe","kind":"unknown","problem":"notGameFile","title":null,"version":null,"icon":null,"size":0.0,"from":null,"folder":null})");
  // The entry kept by the launcher and the row sent to the page are tied together by this token
  // alone.
  EXPECT_EQ(rows.entries[0].first, rows.payload.items[0].token);
  EXPECT_EQ(rows.entries[0].first.size(), 32u);
  EXPECT_NE(rows.entries[0].first, rows.entries[1].first);
}

TEST(DropRecognition, OneByteBudgetCoversTheWholeDropAndLyingSizesStop) {
  orvi_test::TempDir tmp;
  const stdfs::path store = tmp / "store";
  std::string big(4000, ' ');  // bytes that do not compress
  uint32_t seed = 7;
  // A small generator with a fixed seed, so the sizes are the same on each run. The unsigned
  // arithmetic wraps by definition, and the shift keeps the top byte.
  for (char& c : big) c = static_cast<char>((seed = seed * 1103515245u + 12345u) >> 24);
  // The outer bundle writes ~4.1 KB (its mod and the inner bundle); the inner would add 4 KB more.
  const auto inner = orvi_test::zip_bytes({{"m1.jar", orvi_test::zip_bytes(orvi_test::drops::fabric_jar("m1"))},
                                           {"m2.jar", orvi_test::zip_bytes({{"fabric.mod.json", R"({"id":"m2"})"}, {"pad", big}})}});
  const auto outer = zip_at(tmp / "outer.zip", {{"inner.zip", inner}, {"x.jar", orvi_test::zip_bytes(orvi_test::drops::fabric_jar("x"))}});
  auto options = recognize_now_options();
  // Opening outer.zip uses inner.size() plus a few hundred bytes for x.jar, which leaves less than
  // 2000. m2.jar alone needs over 4000, so the inner bundle no longer fits. A budget counted per
  // bundle would let it through.
  options.byte_budget = inner.size() + 2000;
  const auto got = dr::recognize_paths({outer}, store, options);
  ASSERT_EQ(got.entries.size(), 2u);
  // The bundle that did not fit becomes a row itself, and x.jar beside it is still offered.
  // Running out of budget inside costs only the inner bundle.
  EXPECT_EQ(got.entries[0].file.name, "inner.zip");
  EXPECT_EQ(got.entries[0].file.problem, DropProblem::TooLarge);
  EXPECT_EQ(got.entries[1].file.name, "x.jar");

  // An entry that unpacks to more than it declares stops the bundle.
  std::vector<orvi_test::RawZipEntry> lying{{"a.jar", orvi_test::zip_bytes(orvi_test::drops::fabric_jar("a"))},
                                            {"b.jar", orvi_test::zip_bytes(orvi_test::drops::fabric_jar("b"))}};
  // b.jar is far longer than ten bytes. a.jar before it is honest, yet the whole bundle ends as
  // one refused row, since the damage shows only after a.jar was unpacked.
  lying[1].declared_size = 10;
  orvi_test::write_raw_zip(tmp / "liar.zip", lying);
  const auto lied = dr::recognize_paths({tmp / "liar.zip"}, store, recognize_now_options());
  ASSERT_EQ(lied.entries.size(), 1u);
  EXPECT_EQ(lied.entries[0].file.kind, DropKind::Unknown);
  EXPECT_EQ(lied.entries[0].file.problem, DropProblem::TooLarge);
  // The refused row holds no folder. The count that follows is one and not zero because `got` is
  // still alive and its x.jar holds the folder of the first drop.
  EXPECT_FALSE(lied.entries[0].unpack);
  // A failed bundle leaves no unpack folder behind: only the first drop's is there.
  EXPECT_EQ(std::distance(stdfs::directory_iterator(store / "tmp/drops"), stdfs::directory_iterator()), 1);

  // Not enough free space: refused before anything is written.
  options = recognize_now_options();
  // The options were made anew, so the small budget is gone and the 100 free bytes are the only
  // reason for the refusal. It is reported as Unreadable, which sets it apart from a bundle that
  // is TooLarge.
  options.free_space = [](const stdfs::path&) { return std::optional<uint64_t>(100); };
  const auto full = dr::recognize_paths({outer}, store, options);
  ASSERT_EQ(full.entries.size(), 1u);
  EXPECT_EQ(full.entries[0].file.problem, DropProblem::Unreadable);
}

TEST(DropRecognition, LooksAtTheFirst64PathsAndThreeLevelsAreNotOpened) {
  orvi_test::TempDir tmp;
  std::vector<stdfs::path> many;
  for (int i = 0; i < 70; ++i) {
    many.push_back(tmp / ("f" + std::to_string(i) + ".txt"));
    orvi_test::write_file(many.back(), "x");
  }
  // Even a text file gets a row, so 64 counts the paths looked at. The last six are left out
  // without a row of their own.
  EXPECT_EQ(dr::recognize_paths(many, tmp / "store", recognize_now_options()).entries.size(), 64u);

  // Built from the inside out: top.zip has mid.zip, that has deep.zip, and that has a.jar. The
  // first two are opened; deep.zip is listed as it is, and a.jar never appears.
  const auto level3 = orvi_test::zip_bytes({{"a.jar", orvi_test::zip_bytes(orvi_test::drops::fabric_jar("a"))}});
  const auto level2 = orvi_test::zip_bytes({{"deep.zip", level3}});
  const auto top = zip_at(tmp / "top.zip", {{"mid.zip", level2}});
  const auto got = dr::recognize_paths({top}, tmp / "store", recognize_now_options());
  ASSERT_EQ(got.entries.size(), 1u);
  EXPECT_EQ(got.entries[0].file.name, "deep.zip");
  EXPECT_EQ(got.entries[0].file.problem, DropProblem::NestedBundle);
  EXPECT_EQ(got.entries[0].file.from, "mid.zip");
}

TEST(DropRecognition, IconsAreCheckedByTheirBytesAndStoredOnce) {
  orvi_test::TempDir tmp;
  // PNG and JPEG signatures pass and a GIF does not. The last one has a correct PNG signature but
  // is 262,152 bytes long, so size is checked as well.
  const struct {
    std::string bytes;
    bool ok;
  } cases[] = {{orvi_test::drops::kDropPng, true},
               {std::string("\xFF\xD8\xFF\xE0", 4) + "jfif", true},
               {"GIF89a....", false},
               {std::string("\x89PNG\r\n\x1a\n", 8) + std::string(262'144, 'x'), false}};
  for (const auto& c : cases) EXPECT_EQ(dr::acceptable_icon(c.bytes), c.ok) << c.bytes.substr(0, 4);
  const auto first = dr::save_drop_icon(tmp / "store", orvi_test::drops::kDropPng);
  const auto second = dr::save_drop_icon(tmp / "store", orvi_test::drops::kDropPng);
  ASSERT_TRUE(first);
  // The same bytes give the same data URL, and the second call adds no second file to the icons
  // folder.
  EXPECT_EQ(first, second);
  EXPECT_EQ(std::distance(stdfs::directory_iterator(tmp / "store/icons"), stdfs::directory_iterator()), 1);
  // The type in the URL follows from the bytes, as no file name is passed in.
  EXPECT_TRUE(dr::save_drop_icon(tmp / "store", cases[1].bytes)->starts_with("data:image/jpeg;base64,"));
}

TEST(DropRecognition, FoldersAreInspectedOnlyWhenDroppedDirectly) {
  orvi_test::TempDir tmp;
  dr::Recognized r;
  launcher_core::content::archives::DroppedFile plain;
  // This path is never created and all four entries share it, so the outcome can come only from
  // the inspector and from `from`.
  plain.path = tmp / "a";
  plain.name = "a";
  plain.problem = DropProblem::Folder;
  auto other = plain;
  other.name = "b";
  auto refused = plain;
  refused.name = "c";
  auto inner = plain;
  inner.name = "d";
  // Having come out of a bundle is the one thing that sets this entry apart, and it is enough to
  // keep the inspector from being asked.
  inner.from = "bundle.zip";
  for (auto* f : {&plain, &other, &refused, &inner}) r.entries.push_back({*f, std::nullopt});
  std::vector<std::string> asked;
  int call = 0;
  const dr::FolderInspector inspect =
      [&](const stdfs::path& p) -> launcher_core::Result<std::optional<launcher_core::linked::FolderFound>, std::string> {
    asked.push_back(p.string());
    ++call;
    // The answers follow the order of the calls: a game folder for a, nothing found for b, an
    // error for c. Neither of the last two changes the row's problem, so a failing inspector does
    // not spoil the drop.
    if (call == 1) return std::optional<launcher_core::linked::FolderFound>(launcher_core::linked::FolderFound{});
    if (call == 2) return std::optional<launcher_core::linked::FolderFound>{};
    return launcher_core::err(std::string("linked.own_dir"));
  };
  const auto rows = dr::build_drop_rows(r, tmp / "store", inspect);
  // Three questions for four folders: d is skipped.
  EXPECT_EQ(asked.size(), 3u);
  EXPECT_EQ(rows.payload.items[0].problem, DropProblem::GameDir);
  EXPECT_TRUE(rows.payload.items[0].folder);
  EXPECT_EQ(rows.entries[0].second.file.problem, DropProblem::Folder);  // the entry keeps the classifier's
  for (size_t i : {1, 2, 3}) {
    EXPECT_EQ(rows.payload.items[i].problem, DropProblem::Folder);
    EXPECT_FALSE(rows.payload.items[i].folder);
  }
}

TEST(DropUnpackFolders, LiveWhileAnItemHoldsThemAndTheSweepTakesOnlyOldOnes) {
  orvi_test::TempDir tmp;
  const stdfs::path store = tmp / "store";
  // The deleter runs once, when the last of the copies goes, and never before.
  std::vector<stdfs::path> deleted;
  {
    // This deleter only records the path, so tmp/x need not exist and a second run would show up
    // as a second element.
    dr::UnpackFolder first(tmp / "x", [&](stdfs::path p) { deleted.push_back(std::move(p)); });
    EXPECT_TRUE(deleted.empty());
    auto second = first;
    { auto third = second; }
    EXPECT_TRUE(deleted.empty());
  }
  EXPECT_EQ(deleted, (std::vector<stdfs::path>{tmp / "x"}));

  const auto bundle = zip_at(tmp / "b.zip", {{"a.jar", orvi_test::zip_bytes(orvi_test::drops::fabric_jar("a"))},
                                             {"b.jar", orvi_test::zip_bytes(orvi_test::drops::fabric_jar("b"))}});
  dr::DropRegistry registry;
  auto rows = dr::build_drop_rows(dr::recognize_paths({bundle}, store, recognize_now_options()), store, {});
  const stdfs::path folder = rows.entries[0].second.unpack->path();
  const std::string a = rows.entries[0].first, b = rows.entries[1].first;
  // The entries are moved, not copied. Copies left in `rows` would hold the folder until the end
  // of the test, and the check that it is gone would fail. The path and tokens had to be read out
  // before.
  registry.refill(std::move(rows.entries));
  ASSERT_TRUE(stdfs::is_directory(folder));

  // Asking twice for one token gives two entries, so the result matches the request in length.
  EXPECT_EQ(registry.lookup({b, b})->size(), 2u);                   // a look-up uses nothing up
  EXPECT_FALSE(registry.lookup({a, "0123456789abcdef0123456789abcdef"}));  // one unknown token fails all
  // take hands an entry out once and removes it. The result is discarded here, so the hold of a
  // ends with this statement.
  EXPECT_TRUE(registry.take(a));
  EXPECT_FALSE(registry.take(a));
  EXPECT_TRUE(stdfs::is_directory(folder));  // b still holds it
  {
    auto copy = registry.lookup({b});  // an install's copy keeps it past the registry
    // An empty refill clears the registry; from here on `copy` is the last holder, and the folder
    // goes when the block ends.
    registry.refill({});
    EXPECT_TRUE(stdfs::is_directory(folder));
  }
  EXPECT_FALSE(stdfs::exists(folder));

  // Start-up sweep: an hour-old leftover goes, a fresh one (another launcher's) stays, and a link
  // is removed without touching what it points to.
  const stdfs::path drops_dir = store / "tmp/drops", packs_dir = store / "tmp/packs";
  orvi_test::write_file(drops_dir / "old/f0/x.jar", "x");
  orvi_test::write_file(drops_dir / "new/f0/y.jar", "y");
  orvi_test::write_file(packs_dir / "oldpack/p.mrpack", "p");
  orvi_test::write_file(tmp / "outside/keep.txt", "k");
  stdfs::create_directory_symlink(tmp / "outside", drops_dir / "link");
  const auto now = stdfs::file_time_type::clock::now();
  // The time is set after the files are written, because creating something in a folder renews its
  // time. x.jar inside stays new, so the folder's own age decides.
  stdfs::last_write_time(drops_dir / "old", now - std::chrono::hours(2));
  stdfs::last_write_time(packs_dir / "oldpack", now - std::chrono::hours(2));
  dr::sweep_unpack_leftovers(store, store / "tmp", now);
  EXPECT_FALSE(stdfs::exists(drops_dir / "old"));
  EXPECT_FALSE(stdfs::exists(packs_dir / "oldpack"));
  EXPECT_TRUE(stdfs::exists(drops_dir / "new/f0/y.jar"));
  // symlink_status looks at the link itself. A plain exists would follow it and would also be
  // false for a link left dangling.
  EXPECT_FALSE(stdfs::exists(stdfs::symlink_status(drops_dir / "link")));
  EXPECT_TRUE(stdfs::exists(tmp / "outside/keep.txt"));
  // Nothing to compare afterwards: the call only has to return without throwing when the folder is
  // absent.
  dr::sweep_unpack_leftovers(tmp.path(), tmp / "nothing-here", now);  // no tmp folder: nothing happens
}


// Files the browser page uploaded lie in the launcher's own folder: every item of them holds it,
// a bundle among them unpacks into its own, and the upload's folder goes with the last item.
TEST(DropUnpackFolders, AnUploadsFolderGoesWithItsLastItem) {
  orvi_test::TempDir tmp;
  const stdfs::path store = tmp / "store";
  const stdfs::path upload = dr::drops_tmp_dir(store) / "0123456789abcdef0123456789abcdef";
  const auto jar = zip_at(upload / "0/a.jar", {{"fabric.mod.json", "{\"id\":\"a\"}"}});
  orvi_test::write_file(upload / "1/notes.txt", "n");
  const auto bundle = zip_at(upload / "2/b.zip", {{"b.jar", orvi_test::zip_bytes(orvi_test::drops::fabric_jar("b"))}});
  auto options = recognize_now_options();
  // The options carry one hold on the upload during recognition, with the same deleter, and the
  // items copy it from there.
  options.held = dr::UnpackFolder(upload, options.deleter);
  auto recognized = dr::recognize_paths({jar, upload / "1/notes.txt", bundle}, store, options);
  // Without this reset the options, which live to the end of the test, would keep the folder past
  // the last item.
  options.held.reset();
  // The text file is no game file, yet it has a row and holds the folder too; b.jar stands in for
  // its bundle.
  ASSERT_EQ(recognized.entries.size(), 3u);
  EXPECT_EQ(recognized.entries[0].unpack->path(), upload);
  EXPECT_EQ(recognized.entries[1].unpack->path(), upload);
  EXPECT_NE(recognized.entries[2].unpack->path(), upload);  // out of the bundle
  // Moved for the same reason: a `recognized` that kept its entries would hold the upload as well.
  auto rows = dr::build_drop_rows(std::move(recognized), store, {});
  dr::DropRegistry registry;
  registry.refill(std::move(rows.entries));
  ASSERT_TRUE(stdfs::is_directory(upload));
  registry.refill({});
  EXPECT_FALSE(stdfs::exists(upload));
}
