// Crash analysis: the kind of a crashed or failed launch from real-shaped game output and crash
// reports, and the capped reads of a record's side files.
#include <gtest/gtest.h>

#include "core/launch/diagnostics/crash.h"
#include "support/temp_dir.h"

namespace {

namespace stdfs = std::filesystem;
using namespace launcher_core::launch;
using diagnostics::CrashKind;
using record::LaunchOutcome;
using record::LaunchRecord;

struct Case {
  const char* name;
  LaunchOutcome outcome;
  std::optional<std::string> error_code;
  std::optional<std::string> output;
  std::optional<std::string> report;
  CrashKind want;
};

TEST(CrashAnalysis, ClassifiesRealShapedOutputs) {
  const Case cases[] = {
      {"out of memory in the game", LaunchOutcome::Crashed, std::nullopt,
       "[23:01:02] [Render thread/ERROR]: Reported exception thrown!\njava.lang.OutOfMemoryError: Java heap space\n"
       "\tat java.base/java.util.Arrays.copyOf(Arrays.java:3537)",
       std::nullopt, CrashKind::Memory},
      {"heap not reserved by the JVM", LaunchOutcome::Crashed, std::nullopt,
       "Error occurred during initialization of VM\nCould not reserve enough space for 8388608KB object heap", std::nullopt,
       CrashKind::Memory},
      {"missing dependency (fabric)", LaunchOutcome::Crashed, std::nullopt,
       "[main/ERROR]: Incompatible mods found!\nnet.fabricmc.loader.impl.FormattedException: Some of your mods are incompatible "
       "with the game or each other!\nA potential solution has been determined:\n\t - Install fabric-api, any version.\n"
       "Unmet dependency listing:\n\t - Mod 'Sodium Extra' (sodium-extra) 0.5.1 requires any version of fabric-api, which is missing!",
       std::nullopt, CrashKind::Dependency},
      {"missing dependency (forge)", LaunchOutcome::Crashed, std::nullopt, std::nullopt,
       "---- Minecraft Crash Report ----\nDescription: Mod loading error has occurred\n"
       "net.minecraftforge.fml.ModLoadingException: Missing or unsupported mandatory dependencies:\n"
       "\tMod ID: 'architectury', Requested by: 'rei', Expected range: '[9.1,)', Actual version: '[MISSING]'",
       CrashKind::Dependency},
      {"mixin conflict between mods", LaunchOutcome::Crashed, std::nullopt,
       "[main/ERROR]: Mixin apply for mod lithium failed lithium.mixins.json:world.MixinWorld from mod lithium -> "
       "net.minecraft.world.World: org.spongepowered.asm.mixin.injection.throwables.InvalidInjectionException\n"
       "Mod 'Lithium' (lithium) 0.11.2 is incompatible with mod 'Canvas' (canvas)",
       std::nullopt, CrashKind::Conflict},
      {"duplicate mods", LaunchOutcome::Crashed, std::nullopt,
       "net.fabricmc.loader.impl.FormattedException: java.lang.RuntimeException: Found duplicate mods: sodium", std::nullopt,
       CrashKind::Conflict},
      {"wrong Java: class files too new", LaunchOutcome::Crashed, std::nullopt,
       "Exception in thread \"main\" java.lang.UnsupportedClassVersionError: net/minecraft/client/main/Main has been "
       "compiled by a more recent version of the Java Runtime (class file version 65.0)",
       std::nullopt, CrashKind::Java},
      {"wrong Java: loader wants a newer one", LaunchOutcome::Crashed, std::nullopt,
       "Mod resolution failed: HARD_DEP on line: Mod 'Minecraft' (minecraft) depends java @ [>=17]", std::nullopt,
       CrashKind::Java},
      {"no Java could be provided", LaunchOutcome::Failed, "java.missing", "java.lang.OutOfMemoryError", std::nullopt,
       CrashKind::Java},
      {"Java rules come before memory", LaunchOutcome::Crashed, std::nullopt,
       "java.lang.OutOfMemoryError\nUnsupported class file major version 65", std::nullopt, CrashKind::Java},
      {"damaged game files", LaunchOutcome::Failed, "install.files_invalid", std::nullopt, std::nullopt, CrashKind::Files},
      {"main class missing", LaunchOutcome::Crashed, std::nullopt,
       "Error: Could not find or load main class net.minecraft.client.main.Main", std::nullopt, CrashKind::Files},
      {"broken library jar", LaunchOutcome::Crashed, std::nullopt,
       "java.util.zip.ZipException: zip END header not found\n\tat C:\\Games\\.minecraft\\libraries\\org\\lwjgl\\lwjgl.jar",
       std::nullopt, CrashKind::Files},
      {"broken jar in the mods folder", LaunchOutcome::Crashed, std::nullopt,
       "java.util.zip.ZipException: invalid LOC header\n\tat /home/a/.minecraft/mods/broken.jar", std::nullopt,
       CrashKind::Unknown},
      {"mixed separators around the folder", LaunchOutcome::Crashed, std::nullopt,
       "zip file is empty\n/home/a/.minecraft/libraries\\x.jar", std::nullopt, CrashKind::Unknown},
      {"graphics driver crash", LaunchOutcome::Crashed, std::nullopt,
       "# A fatal error has been detected by the Java Runtime Environment:\n#  EXCEPTION_ACCESS_VIOLATION (0xc0000005)\n"
       "# Problematic frame:\n# C  [atio6axx.dll+0x1a2b3c]",
       std::nullopt, CrashKind::Unknown},
      {"exit without a report", LaunchOutcome::Crashed, std::nullopt, std::nullopt, std::nullopt, CrashKind::Unknown},
      {"dependency and conflict phrases without a mod word", LaunchOutcome::Crashed, std::nullopt,
       "library x but it is missing\nit conflicts with y", std::nullopt, CrashKind::Unknown},
      {"hard_dep and java on separate lines", LaunchOutcome::Crashed, std::nullopt, "HARD_DEP\ndepends java @ [>=17]",
       std::nullopt, CrashKind::Unknown},
      {"a run that ended normally", LaunchOutcome::Exited, std::nullopt, "java.lang.OutOfMemoryError", std::nullopt,
       CrashKind::Unknown},
      {"an interrupted run", LaunchOutcome::Interrupted, "java.missing", std::nullopt, std::nullopt, CrashKind::Unknown},
      {"error code compared exactly", LaunchOutcome::Failed, "JAVA.MISSING", std::nullopt, std::nullopt, CrashKind::Unknown},
      {"full-width letters are not folded", LaunchOutcome::Crashed, std::nullopt, "ＯｕｔＯｆＭｅｍｏｒｙＥｒｒｏｒ",
       std::nullopt, CrashKind::Unknown},
  };
  for (const auto& c : cases) {
    LaunchRecord r;
    r.outcome = c.outcome;
    r.error_code = c.error_code;
    EXPECT_EQ(diagnostics::classify_crash(r, c.output, c.report), c.want) << c.name;
  }
}

TEST(CrashAnalysis, ReadsCappedSideFilesAndChecksTheRecordId) {
  orvi_test::TempDir game;
  const stdfs::path dir = record::launches_dir(game.path());
  const std::string id = "0000000000001-aaaaaa";
  LaunchRecord r;
  r.id = id;
  r.outcome = LaunchOutcome::Crashed;
  orvi_test::write_file(dir / (id + ".json"), record::record_file_text(r));
  const uint64_t cap = diagnostics::kOutputCap;

  auto read = [&](const std::string& content, bool tail, uint64_t limit) {
    orvi_test::write_file(dir / (id + ".log"), content);
    return diagnostics::read_record_text(game.path(), id, ".log", limit, tail).value().value();
  };
  const std::string exact(cap, 'x');
  EXPECT_EQ(read(exact, true, cap), exact);
  EXPECT_EQ(read("z" + exact, true, cap), "[只保留最近的部分输出]\n");
  EXPECT_EQ(read("partial\n" + std::string(cap - 3, 'x') + "\nok", true, cap), "[只保留最近的部分输出]\nok");
  EXPECT_EQ(read(std::string(11, 'y'), false, 10), "\n[崩溃报告超出导出大小限制]");
  EXPECT_EQ(read("ab\ncd\nef", false, 7), "ab\ncd\n[崩溃报告超出导出大小限制]");
  EXPECT_EQ(read("a\xff", false, 10), "a\xEF\xBF\xBD");

  auto texts = diagnostics::read_record_texts(game.path(), id);
  ASSERT_TRUE(texts);
  EXPECT_FALSE(texts->crash_report);

  r.id = "0000000000002-bbbbbb";
  orvi_test::write_file(dir / (id + ".json"), record::record_file_text(r));
  auto mismatch = diagnostics::diagnose_record(game.path(), id);
  ASSERT_FALSE(mismatch);
  EXPECT_EQ(mismatch.error().text, "启动记录编号不一致");
  auto missing = diagnostics::diagnose_record(game.path(), "0000000000003-cccccc");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().not_found());
}

}  // namespace
