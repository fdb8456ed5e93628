/*
 * Drops files and folders of many shapes on the classifier and checks what it says they are, with
 * the loaders, id, title and version it reads from them. Most of this is one table: each row
 * carries a maker that builds its path in a fresh temporary folder, and a single loop compares the
 * whole answer. Separate tests cover special files that could block a read, the listing of a
 * folder's mods, and whether a mod fits a game version and loader. Rows with signs of two kinds
 * matter most, since they fix the order of the classifier's checks.
 */
#include "core/content/archives/classify.h"
#include "core/content/archives/metadata.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include <chrono>
#include <functional>

#include "support/lenient_mcmod.h"
#include "support/temp_dir.h"
#include "support/zip_files.h"

namespace archives = launcher_core::content::archives;
using archives::DropKind;
using archives::DropProblem;
using orvi_test::TempDir;

namespace {

// The data contains zero bytes, so its length has to come from sizeof, less one for the closing
// null; a string built from the bare pointer would stop at the first zero.
constexpr char kSkin64[] = "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x40\x00\x00\x00\x40\x08\x06\x00\x00\x00\xaa\x69\x71\xde\x00\x00\x00\x27\x49\x44\x41\x54\x78\x9c\xed\xc1\x01\x0d\x00\x00\x00\xc2\xa0\xf7\x4f\x6d\x0e\x37\xa0\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x80\x77\x03\x40\x40\x00\x01\x8f\xf2\xc9\x51\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82";
// A readable PNG that must not pass as a skin, so that a PNG signature alone is not enough.
constexpr char kImage16[] = "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x10\x00\x00\x00\x10\x08\x06\x00\x00\x00\x1f\xf3\xff\x61\x00\x00\x00\x12\x49\x44\x41\x54\x78\x9c\x63\x60\x18\x05\xa3\x60\x14\x8c\x02\x08\x00\x00\x04\x10\x00\x01\x55\x37\x5a\xd0\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82";

// An NBT name as the schematic test looks for it: two bytes of length, then the name.
std::string nbt_name(const std::string& name) { return std::string{'\0', static_cast<char>(name.size())} + name; }

// Rows fill these fields by position. The defaults mean "nothing expected", so a row that stops
// early also checks that the classifier reports no loader, id, title or version.
struct ClassifyCase {
  const char* label;
  std::function<std::filesystem::path(const std::filesystem::path&)> make;  // makes the dropped path below a folder
  DropKind kind;
  // An empty value goes with a recognised kind; the Unknown rows each name the problem that
  // explains them.
  std::optional<DropProblem> problem = std::nullopt;
  // Compared in order: with both toml files present the answer is neoforge, then forge.
  std::vector<std::string> loaders = {};
  // When several sources give an id, one is chosen: "fab" from the fabric file before "qui" from
  // the quilt one, and "old" as the first mod of an mcmod.info list.
  std::optional<std::string> mod_id = std::nullopt;
  // Without a name in the metadata the id stands in, as with "f" and "qui". A world takes its
  // folder's name, or at the archive's root the zip's name without the last extension: "My
  // Map.v2.zip" gives "My Map.v2".
  std::optional<std::string> title = std::nullopt;
  // The placeholder "${version}" does not count, so the manifest's 4.2 is used instead. A version
  // also stands without an id: the mcmod.info with empty id and name still gives "V16d".
  std::optional<std::string> version = std::nullopt;
};

std::function<std::filesystem::path(const std::filesystem::path&)> zip_named(std::string name, orvi_test::ZipEntries entries) {
  // Captures by value, because the maker runs later in the table's loop, when these parameters are
  // long gone.
  return [=](const std::filesystem::path& dir) {
    orvi_test::write_zip(dir / name, entries);
    return dir / name;
  };
}
std::function<std::filesystem::path(const std::filesystem::path&)> zip_of(orvi_test::ZipEntries entries) {
  // The name is the same for all these rows and says nothing of the content, so the answer has to
  // come from the entries. Rows whose title depends on the name use zip_named.
  return zip_named("drop.zip", std::move(entries));
}
std::function<std::filesystem::path(const std::filesystem::path&)> file_of(std::string name, std::string bytes) {
  return [=](const std::filesystem::path& dir) {
    // The name may contradict the bytes on purpose: build.txt holds a schematic, and fake.jar
    // holds plain text.
    orvi_test::write_file(dir / name, bytes);
    return dir / name;
  };
}
std::function<std::filesystem::path(const std::filesystem::path&)> folder_with(std::vector<std::string> paths) {
  return [=](const std::filesystem::path& dir) {
    // A fixed name, since the world row expects it as the title.
    const auto root = dir / "Drop Folder";
    std::filesystem::create_directories(root);
    for (const auto& p : paths) {
      // A closing slash asks for a folder, which lets a row make a folder called level.dat and
      // check that it does not pass for a world.
      if (p.ends_with('/')) std::filesystem::create_directories(root / p);
      else orvi_test::write_file(root / p, "x");
    }
    return root;
  };
}

}  // namespace

TEST(DropClassification, EveryKindAndProblem) {
  // Two rows pair this with a mods.toml. If that file describes a mod, the archive counts for both
  // loaders; if it depends on neoforge, forge is left out. The match is on the text: the row
  // written modId= "neoforge", with a space after the equals sign alone, still counts as forge.
  const std::string neo_toml = "[[mods]]\nmodId=\"neomod\"\ndisplayName=\"Neo Mod\"\nversion=\"1.2\"\n";
  // Where signs compete, the rows fix which wins: level.dat over a versions folder, an installer
  // profile over mod metadata, mod metadata over shaders and pack.mcmeta, shaders over
  // pack.mcmeta, and assets over data. An instance export counts only while its entries share one
  // top folder; a stray readme.txt beside Pack/ makes the archive unknown.
  const ClassifyCase cases[] = {
      // Folders.
      {"world folder beside versions", folder_with({"level.dat", "versions/"}), DropKind::World, {}, {}, {}, "Drop Folder"},
      {"versions only", folder_with({"versions/"}), DropKind::Unknown, DropProblem::GameDir},
      {"launcher profiles", folder_with({"launcher_profiles.json"}), DropKind::Unknown, DropProblem::GameDir},
      {"instance.cfg", folder_with({"instance.cfg"}), DropKind::Unknown, DropProblem::GameDir},
      {"mmc-pack.json", folder_with({"mmc-pack.json"}), DropKind::Unknown, DropProblem::GameDir},
      {".minecraft inside", folder_with({".minecraft/"}), DropKind::Unknown, DropProblem::GameDir},
      {"level.dat that is a folder", folder_with({"level.dat/"}), DropKind::Unknown, DropProblem::Folder},
      {"empty folder", folder_with({}), DropKind::Unknown, DropProblem::Folder},
      {"missing path", [](const std::filesystem::path& d) { return d / "gone.jar"; }, DropKind::Unknown,
       DropProblem::Unreadable},
      // Modpacks and installers.
      {"modrinth pack", zip_of({{"modrinth.index.json", "{}"}}), DropKind::Modpack},
      {"curseforge manifest type", zip_of({{"manifest.json", R"({"manifestType":"minecraftModpack"})"}}), DropKind::Modpack},
      {"manifest with minecraft", zip_of({{"manifest.json", R"({"manifestType":"x","minecraft":null})"}}), DropKind::Modpack},
      {"manifest with neither", zip_of({{"manifest.json", R"({"manifestType":"x"})"}}), DropKind::Unknown,
       DropProblem::UnknownArchive},
      {"instance export", zip_of({{"Pack/mmc-pack.json", "{}"}, {"Pack/.minecraft/options.txt", ""}}), DropKind::Modpack},
      {"instance export with a stray entry",
       zip_of({{"Pack/mmc-pack.json", "{}"}, {"Pack/a.txt", ""}, {"readme.txt", ""}}), DropKind::Unknown,
       DropProblem::UnknownArchive},
      {"installer with mod metadata", zip_of({{"install_profile.json", "{}"}, {"fabric.mod.json", R"({"id":"x"})"}}),
       DropKind::Unknown, DropProblem::Installer},
      // Mods by their metadata.
      {"neoforge and forge tomls",
       zip_of({{"META-INF/neoforge.mods.toml", neo_toml}, {"META-INF/mods.toml", "[[mods]]\nmodId=\"other\"\n"}}),
       DropKind::Mod, {}, {"neoforge", "forge"}, "neomod", "Neo Mod", "1.2"},
      {"mods.toml depending on neoforge",
       zip_of({{"META-INF/neoforge.mods.toml", neo_toml},
               {"META-INF/mods.toml", "[[dependencies.x]]\nmodId=\"neoforge\"\n"}}),
       DropKind::Mod, {}, {"neoforge"}, "neomod", "Neo Mod", "1.2"},
      {"spaced only after the equals counts as forge",
       zip_of({{"META-INF/mods.toml", "[[mods]]\nmodId=\"f\"\n[[dependencies.f]]\nmodId= \"neoforge\"\n"}}),
       DropKind::Mod, {}, {"forge"}, "f", "f"},
      {"fabric and quilt", zip_of({{"fabric.mod.json", R"({"id":"fab","name":"Fab","version":"2"})"},
                                   {"quilt.mod.json", R"({"quilt_loader":{"id":"qui"}})"}}),
       DropKind::Mod, {}, {"fabric", "quilt"}, "fab", "Fab", "2"},
      {"quilt alone", zip_of({{"quilt.mod.json", R"({"quilt_loader":{"id":"qui"}})"}}), DropKind::Mod, {}, {"quilt"}, "qui",
       "qui"},
      {"quilt with its name and version",
       zip_of({{"quilt.mod.json", R"({"quilt_loader":{"id":"qui","version":"3.1","metadata":{"name":"Quilted"}}})"}}),
       DropKind::Mod, {}, {"quilt"}, "qui", "Quilted", "3.1"},
      {"mcmod.info only", zip_of({{"mcmod.info", "[]"}}), DropKind::Mod, {}, {"forge"}},
      {"mcmod.info with its first mod",
       zip_of({{"mcmod.info", R"([{"modid":"old","name":"Old Mod","version":"1.7.10-2"},{"modid":"other"}])"}}),
       DropKind::Mod, {}, {"forge"}, "old", "Old Mod", "1.7.10-2"},
      {"mcmod.info whose id and name are empty still says its version",
       zip_of({{"mcmod.info", R"([{"modid":"","name":"","description":"","version":"V16d"}])"}}), DropKind::Mod, {},
       {"forge"}, {}, {}, "V16d"},
      {"mcmod.info only the loader's lenient reader takes", zip_of({{"mcmod.info", orvi_test::kMcmodWithAStrayQuote}}),
       DropKind::Mod, {}, {"forge"}, "Relay|Core", "Relay Core", "1.4.1.6"},
      {"mcmod.info with a placeholder version takes the manifest's",
       zip_of({{"mcmod.info", R"({"modList":[{"modid":"old","version":"${version}"}]})"},
               {"META-INF/MANIFEST.MF", "Implementation-Version: 4.2\n"}}),
       DropKind::Mod, {}, {"forge"}, "old", "old", "4.2"},
      {"mod that carries shaders and a pack.mcmeta",
       zip_of({{"fabric.mod.json", R"({"id":"s"})"}, {"shaders/a.fsh", ""}, {"pack.mcmeta", "{}"}}), DropKind::Mod, {},
       {"fabric"}, "s", "s"},
      // Mods by other signs.
      {"neoforge service file", zip_of({{"META-INF/services/net.neoforged.neoforgespi.X", ""}}), DropKind::Mod, {},
       {"neoforge"}},
      {"connector by jarjar",
       zip_of({{"META-INF/jarjar/metadata.json", R"({"jars":[{"identifier":{"group":"org.sinytra","artifact":"connector"}}]})"}}),
       DropKind::Mod, {}, {}, "connector"},
      {"library by its manifest",
       zip_of({{"META-INF/MANIFEST.MF", "FMLModType: LIBRARY\nImplementation-Version: 7\n"}}), DropKind::Mod, {}, {},
       {}, {}, "7"},
      // Packs.
      {"shader with pack.mcmeta", zip_of({{"shaders/final.fsh", ""}, {"pack.mcmeta", "{}"}}), DropKind::Shader},
      {"data pack", zip_of({{"pack.mcmeta", "{}"}, {"data/x/f.json", "{}"}}), DropKind::DataPack},
      {"assets and data", zip_of({{"pack.mcmeta", "{}"}, {"data/x/f.json", "{}"}, {"assets/x/a.png", ""}}),
       DropKind::ResourcePack},
      {"pack.mcmeta alone", zip_of({{"pack.mcmeta", "{}"}}), DropKind::ResourcePack},
      // Worlds and bundles.
      {"world at the root", zip_named("My Map.v2.zip", {{"level.dat", "x"}, {"region/r.0.0.mca", ""}}), DropKind::World,
       {}, {}, {}, "My Map.v2"},
      {"world in saves/Alpha", zip_of({{"saves/Alpha/level.dat", "x"}, {"readme.txt", ""}}), DropKind::World, {}, {}, {},
       "Alpha"},
      {"two worlds", zip_of({{"A/level.dat", "x"}, {"B/level.dat", "x"}}), DropKind::Bundle},
      {"a world and a jar", zip_of({{"A/level.dat", "x"}, {"mods/x.jar", ""}}), DropKind::Bundle},
      {"text files only", zip_of({{"a.txt", ""}, {"b/c.md", ""}}), DropKind::Unknown, DropProblem::UnknownArchive},
      {"empty archive",
       [](const std::filesystem::path& d) {
         // An archive without entries is still a zip, so the problem is an unknown archive and not
         // "no game file".
         orvi_test::write_raw_zip(d / "empty.zip", {});
         return d / "empty.zip";
       },
       DropKind::Unknown, DropProblem::UnknownArchive},
      {"more than 200,000 entries",
       [](const std::filesystem::path& d) {
         // One entry over the limit. The first becomes valid fabric metadata, so without the limit
         // the answer would be Mod; Unknown shows that the count decides first.
         auto entries = orvi_test::many_entries(200'001, "e");
         entries[0].name = "fabric.mod.json";
         entries[0].data = R"({"id":"x"})";
         orvi_test::write_raw_zip(d / "huge.zip", entries);
         return d / "huge.zip";
       },
       DropKind::Unknown, DropProblem::UnknownArchive},
      // Files that are no zip.
      {"schematic by its NBT names",
       file_of("build.txt", orvi_test::gzip_bytes("\x0a" + nbt_name("") + nbt_name("Metadata") + nbt_name("Regions"))),
       DropKind::Schematic},
      {"sponge schematic", file_of("b.schem", orvi_test::gzip_bytes("\x0a" + nbt_name("Palette") + nbt_name("BlockData"))),
       DropKind::Schematic},
      {"gzip that is no compound", file_of("b.nbt", orvi_test::gzip_bytes("\x08" + nbt_name("Schematic"))), DropKind::Unknown,
       DropProblem::NotGameFile},
      {"schematic names without gzip", file_of("b.schem", "\x0a" + nbt_name("Schematic")), DropKind::Unknown,
       DropProblem::NotGameFile},
      {"skin", file_of("me.png", std::string(kSkin64, sizeof kSkin64 - 1)), DropKind::Skin},
      {"a link to a skin",
       [](const std::filesystem::path& d) {
         // The link is followed to judge the content, but the path and name checked below stay
         // those of the link.
         orvi_test::write_file(d / "real.png", std::string(kSkin64, sizeof kSkin64 - 1));
         std::filesystem::create_symlink(d / "real.png", d / "link.png");
         return d / "link.png";
       },
       DropKind::Skin},
      {"other png", file_of("icon.png", std::string(kImage16, sizeof kImage16 - 1)), DropKind::Unknown, DropProblem::Image},
      {"jpeg", file_of("p.jpg", "\xFF\xD8\xFF\xE0rest"), DropKind::Unknown, DropProblem::Image},
      {"webp", file_of("p.webp", "RIFF\x10\x01\x01\x01WEBPVP8 "), DropKind::Unknown, DropProblem::Image},
      {"eleven bytes of RIFF", file_of("p.bin", "RIFF1234WEB"), DropKind::Unknown, DropProblem::NotGameFile},
      {"a text file named jar", file_of("fake.jar", "hello"), DropKind::Unknown, DropProblem::NotGameFile},
  };
  for (const auto& c : cases) {
    TempDir dir;
    // Each row gets its own folder, so files left by one cannot sway the next.
    const auto path = c.make(dir.path());
    const archives::DroppedFile got = archives::classify_dropped_file(path);
    // Adds the label to the failures of the checks below, which do not name their row themselves.
    SCOPED_TRACE(c.label);
    EXPECT_EQ(got.kind, c.kind);
    EXPECT_EQ(got.problem, c.problem);
    // Compared without sorting, so the order in which loaders are reported is part of the
    // contract.
    EXPECT_EQ(got.loaders, c.loaders);
    EXPECT_EQ(got.mod_id, c.mod_id);
    EXPECT_EQ(got.title, c.title);
    EXPECT_EQ(got.version, c.version);
    EXPECT_EQ(got.path, path);
    EXPECT_EQ(got.name, path.filename().string());
    std::error_code ec;
    // Folders and missing paths report 0. The error code keeps the test from throwing, and
    // file_size is asked only about regular files. Both calls follow links, so link.png has the
    // size of real.png.
    EXPECT_EQ(got.size, std::filesystem::is_regular_file(path, ec) ? std::filesystem::file_size(path) : 0u);
  }
}

TEST(DropClassification, SpecialFilesAnswerAtOnce) {
  TempDir dir;
  // No writer ever opens this FIFO, so an ordinary open for reading would wait for good. The .zip
  // name tempts code that goes by the extension.
  ASSERT_EQ(::mkfifo((dir / "pipe.zip").c_str(), 0600), 0);
  const auto started = std::chrono::steady_clock::now();
  const auto got = archives::classify_dropped_file(dir / "pipe.zip");
  EXPECT_EQ(got.kind, DropKind::Unknown);
  EXPECT_EQ(got.problem, DropProblem::NotGameFile);
  // A device that yields bytes without end: reading it whole would not finish.
  const auto devnull = archives::classify_dropped_file("/dev/zero");
  EXPECT_EQ(devnull.problem, DropProblem::NotGameFile);
  // The metadata reader is called directly here, so it has to turn special files away itself and
  // cannot lean on the classifier.
  EXPECT_EQ(archives::read_embedded_metadata(dir / "pipe.zip"), archives::EmbeddedMetadata{});
  // The bound is wide enough for a slow machine and catches waits that do end. The steady clock
  // ignores changes of the system time.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
}

TEST(DropClassification, ModsOfAFolder) {
  TempDir dir;
  // Gives each file complete metadata, so whether it is listed depends on its name alone.
  const auto mod = [](const char* id) { return orvi_test::ZipEntries{{"fabric.mod.json", std::string(R"({"id":")") + id + R"(","version":"1"})"}}; };
  orvi_test::write_zip(dir / "a.jar", mod("a"));
  orvi_test::write_zip(dir / "B.JAR", mod("b"));
  orvi_test::write_zip(dir / "c.jar.disabled", mod("c"));
  orvi_test::write_zip(dir / "d.jar.DISABLED", mod("d"));
  // Valid metadata under a name that is no jar: it is passed over. nometa.jar is the reverse, a
  // jar without an id, and is left out too.
  orvi_test::write_zip(dir / "e.txt", mod("e"));
  orvi_test::write_zip(dir / "nometa.jar", {{"a.txt", ""}});
  auto mods = archives::classify_dropped_files(dir.path());
  // The order of a folder's listing is not fixed, so the result is sorted by id before the
  // comparison.
  std::sort(mods.begin(), mods.end(), [](const auto& x, const auto& y) { return x.mod_id < y.mod_id; });
  // Extensions match in any case, so B.JAR and d.jar.DISABLED are listed. The reported name loses
  // its ending only when that is spelled in lower case: c.jar.disabled becomes c.jar, while
  // d.jar.DISABLED stays whole.
  const std::vector<archives::FolderMod> expected = {
      {"a", "a.jar", "1"}, {"b", "B.JAR", "1"}, {"c", "c.jar", "1"}, {"d", "d.jar.DISABLED", "1"}};
  EXPECT_EQ(mods, expected);
}

TEST(DropClassification, ModFit) {
  using archives::ModFitKind;
  struct Case {
    const char* label;
    std::string game;
    // No value stands for a plain game without a loader, which answers NoLoader before anything
    // else is compared.
    std::optional<std::string> loader;
    // What the mod declares. An empty list cannot rule anything out, so it fits. A forge mod
    // passes on neoforge for 1.20.1 but not for 1.21.
    std::vector<std::string> loaders;
    // With 1.18.2 not among them, the answer offers the releases, newest first: 23w13a and
    // 1.21-pre1 drop out, and 1.20.1, 1.20, 1.19.2 remain.
    std::vector<std::string> games;
    // When true, a fabric mod passes on neoforge; the same row with false is a wrong loader.
    bool connector;
    // The kind, then the mod's loaders for a wrong loader, then the supported games for a wrong
    // game. An empty list differs from no value: a mod with snapshots alone gives an empty list.
    archives::ModFit expected;
  } cases[] = {
      {"vanilla", "1.20.1", std::nullopt, {}, {}, false, {ModFitKind::NoLoader, {}, {}}},
      {"neoforge 1.20.1 takes forge", "1.20.1", "neoforge", {"forge"}, {}, false, {ModFitKind::Fits, {}, {}}},
      {"neoforge 1.21 does not", "1.21", "neoforge", {"forge"}, {}, false,
       {ModFitKind::WrongLoader, std::vector<std::string>{"forge"}, {}}},
      {"connector takes fabric", "1.21", "neoforge", {"fabric"}, {}, true, {ModFitKind::Fits, {}, {}}},
      {"without connector", "1.21", "neoforge", {"fabric"}, {}, false,
       {ModFitKind::WrongLoader, std::vector<std::string>{"fabric"}, {}}},
      {"quilt does not take fabric", "1.21", "quilt", {"fabric"}, {}, false,
       {ModFitKind::WrongLoader, std::vector<std::string>{"fabric"}, {}}},
      {"no loaders declared", "1.21", "fabric", {}, {}, false, {ModFitKind::Fits, {}, {}}},
      {"newest releases first", "1.18.2", "fabric", {"fabric"}, {"1.19.2", "1.20", "1.20.1", "23w13a", "1.21-pre1"}, false,
       {ModFitKind::WrongGame, {}, std::vector<std::string>{"1.20.1", "1.20", "1.19.2"}}},
      {"snapshots only", "1.18.2", "fabric", {"fabric"}, {"23w13a"}, false,
       {ModFitKind::WrongGame, {}, std::vector<std::string>{}}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(archives::dropped_mod_loader_fit(c.game, c.loader, c.loaders, c.games, c.connector), c.expected) << c.label;
  // Rows 7, 8 and 0 are taken by position, so a row added before them shifts what these lines
  // check.
  EXPECT_EQ(launcher_core::json::to_json(cases[7].expected), R"({"kind":"wrongGame","supports":["1.20.1","1.20","1.19.2"]})");
  // The empty list is still written, which tells a reader that no release is known; the next line
  // shows that absent values leave their keys out.
  EXPECT_EQ(launcher_core::json::to_json(cases[8].expected), R"({"kind":"wrongGame","supports":[]})");
  EXPECT_EQ(launcher_core::json::to_json(cases[0].expected), R"({"kind":"noLoader"})");
  EXPECT_EQ(launcher_core::json::to_json(DropProblem::UnknownArchive), R"("unknownArchive")");
}
