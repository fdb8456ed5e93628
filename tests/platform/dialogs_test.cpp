// The file dialogs through a stand-in dialog program on PATH that records its arguments.
#include "platform/dialogs.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "app/commands/settings/settings_commands.h"
#include "app/services/dialogs.h"
#include "app/state.h"
#include "support/temp_dir.h"

namespace {

using namespace launcher_platform::dialogs;

class DialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Copied into a string before PATH is replaced, because the pointer from getenv may no longer
    // be valid after setenv.
    old_path_ = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", dir_.path().c_str(), 1);  // only the stand-in is found
  }
  // googletest runs this even when a failed ASSERT ends the test body early, so later tests in the
  // process get the earlier PATH back.
  void TearDown() override { setenv("PATH", old_path_.c_str(), 1); }

  // Writes a shell script that first dumps its arguments, one a line, and then runs the body,
  // which decides the printed answer and the exit status. Installing the same name again replaces
  // the script, and each run overwrites args.txt, so the file tells of the last run only.
  void install(const std::string& name, const std::string& body) {
    orvi_test::write_file(dir_ / name, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" +
                                           (dir_ / "args.txt").string() + "'\n" + body);
    // The script is started as a program, so it needs the execute bit.
    std::filesystem::permissions(dir_ / name, std::filesystem::perms::owner_all);
  }

  orvi_test::TempDir dir_;
  std::string old_path_;
};

// The exit status decides the result: 0 with a printed path is a choice, 1 is a cancel (ok, but
// holding no path), and 5 is an error.
TEST_F(DialogTest, ZenityChoiceCancelAndFailure) {
  install("zenity", "printf '/home/p/orvi-settings.json\\n'\n");
  auto chosen = save_file({"导出 Orvi 偏好设置", FileFilter{"JSON 文件", {"json"}}, "orvi-settings.json"});
  ASSERT_TRUE(chosen.ok()) << chosen.error();
  // The script prints a newline after the path and the expected path has none, so the line ending
  // must be stripped from the answer.
  EXPECT_EQ(chosen.value(), std::filesystem::path("/home/p/orvi-settings.json"));
  EXPECT_EQ(orvi_test::read_file(dir_ / "args.txt"),
            "--file-selection\n--title=导出 Orvi 偏好设置\n--save\n--confirm-overwrite\n"
            "--filename=orvi-settings.json\n--file-filter=JSON 文件 | *.json\n");

  install("zenity", "exit 1\n");
  auto cancelled = pick_file({"导入 Orvi 偏好设置", FileFilter{"JSON 文件", {"json"}}, ""});
  ASSERT_TRUE(cancelled.ok());
  EXPECT_FALSE(cancelled.value().has_value());

  install("zenity", "echo broken >&2; exit 5\n");
  EXPECT_FALSE(pick_file({"x", std::nullopt, ""}).ok());

  // A dialog that never answers, closed by a quit: answered as cancelled.
  install("zenity", "sleep 600\n");
  auto quit = pick_folder("x", [] { return true; });
  ASSERT_TRUE(quit.ok()) << quit.error();
  EXPECT_FALSE(quit.value().has_value());
}

// The Java picker filters the program by its name: on Linux it is bin/java, without an ending. The
// title and filter follow the window's language.
TEST_F(DialogTest, JavaPickerFiltersTheProgramByName) {
  install("zenity", "printf '/usr/lib/jvm/j21/bin/java\\n'\n");
  launcher_app::AppState state;
  const launcher_app::CallerContext page{true};
  const launcher_app::CommandContext ctx{state, page, "java_add"};  // no pool: the dialog runs here
  auto chosen = launcher_app::services::await_dialog_path(ctx, launcher_app::services::DialogKind::Java);
  ASSERT_TRUE(chosen.ok());
  EXPECT_EQ(chosen.value(), std::filesystem::path("/usr/lib/jvm/j21/bin/java"));
  EXPECT_EQ(orvi_test::read_file(dir_ / "args.txt"),
            "--file-selection\n--title=选择 Java（Java 文件夹里 bin 下面的 java）\n--file-filter=Java 程序（java） | java\n");

  // ctx was built before this change and is used again below, so the language has to be read from
  // the state when the dialog opens.
  state.ui_language.set("en");
  ASSERT_TRUE(launcher_app::services::await_dialog_path(ctx, launcher_app::services::DialogKind::Java).ok());
  EXPECT_EQ(orvi_test::read_file(dir_ / "args.txt"),
            "--file-selection\n--title=Choose Java (the java program under bin in the Java folder)\n"
            "--file-filter=Java program (java) | java\n");
}

// The settings export and import dialogs follow the window's language too.
TEST_F(DialogTest, SettingsDialogsInTheWindowsLanguage) {
  install("zenity", "printf '/home/p/orvi-settings.json\\n'\n");
  launcher_app::AppState state;
  struct Case {
    const char* language;
    std::string export_args, import_args;
  } cases[] = {
      {"zh-CN",
       "--file-selection\n--title=导出 Orvi 偏好设置\n--save\n--confirm-overwrite\n--filename=orvi-settings.json\n"
       "--file-filter=JSON 文件 | *.json\n",
       "--file-selection\n--title=导入 Orvi 偏好设置\n--file-filter=JSON 文件 | *.json\n"},
      {"en",
       "--file-selection\n--title=Export Orvi preferences\n--save\n--confirm-overwrite\n--filename=orvi-settings.json\n"
       "--file-filter=JSON files | *.json\n",
       "--file-selection\n--title=Import Orvi preferences\n--file-filter=JSON files | *.json\n"},
  };
  for (const auto& c : cases) {
    state.ui_language.set(c.language);
    const auto dialogs = launcher_app::commands::settings::SettingsDialogs::platform(state);
    ASSERT_TRUE(dialogs.choose_export().ok()) << c.language;
    // Checked before the import dialog runs, since that run overwrites args.txt.
    EXPECT_EQ(orvi_test::read_file(dir_ / "args.txt"), c.export_args) << c.language;
    ASSERT_TRUE(dialogs.choose_import().ok()) << c.language;
    EXPECT_EQ(orvi_test::read_file(dir_ / "args.txt"), c.import_args) << c.language;
  }
}

TEST_F(DialogTest, FolderPickerWithEitherProgram) {
  install("zenity", "printf '/home/p/下载/补件\\n'\n");
  auto chosen = pick_folder("选文件夹");
  ASSERT_TRUE(chosen.ok()) << chosen.error();
  EXPECT_EQ(chosen.value(), std::filesystem::path("/home/p/下载/补件"));
  EXPECT_EQ(orvi_test::read_file(dir_ / "args.txt"), "--file-selection\n--title=选文件夹\n--directory\n");

  // With zenity gone, kdialog is the one program left on PATH. The test does not settle which is
  // preferred when both are there.
  std::filesystem::remove(dir_ / "zenity");
  install("kdialog", "printf '/home/p/dl\\n'\n");
  chosen = pick_folder("选文件夹");
  ASSERT_TRUE(chosen.ok()) << chosen.error();
  EXPECT_EQ(chosen.value(), std::filesystem::path("/home/p/dl"));
  EXPECT_EQ(orvi_test::read_file(dir_ / "args.txt"), "--title\n选文件夹\n--getexistingdirectory\n");

  install("kdialog", "exit 1\n");
  auto cancelled = pick_folder("选文件夹");
  ASSERT_TRUE(cancelled.ok());
  EXPECT_FALSE(cancelled.value().has_value());
  // For kdialog too, status 1 is a cancel and another non-zero status, here 2, is an error.
  install("kdialog", "exit 2\n");
  EXPECT_FALSE(pick_folder("选文件夹").ok());
}

// Several files, starting in a folder: each program is asked for several and answers one a line.
TEST_F(DialogTest, SeveralFilesFromAStartFolderWithEitherProgram) {
  using launcher_app::services::await_dialog_paths;
  using launcher_app::services::DialogKind;
  launcher_app::AppState state;
  const launcher_app::CallerContext page{true};
  const launcher_app::CommandContext ctx{state, page, "claim_pick"};  // no pool: the dialog runs here
  // The space in "b c.zip" shows that answers are split at line ends and not at blanks.
  install("zenity", "printf '/home/p/dl/a.jar\\n/home/p/dl/b c.zip\\nrelative.jar\\n'\n");
  auto chosen = await_dialog_paths(ctx, DialogKind::ClaimFiles, std::filesystem::path("/home/p/dl"));
  ASSERT_TRUE(chosen.ok()) << chosen.error().message;
  // The relative answer is no local path and is dropped.
  EXPECT_EQ(chosen.value(), (std::vector<std::filesystem::path>{"/home/p/dl/a.jar", "/home/p/dl/b c.zip"}));
  // The separator argument is itself a newline and the script adds another after each argument,
  // hence the empty line after "--separator=". The start folder was given without a final slash
  // and is passed with one, which marks it as a folder to open and not a file name.
  EXPECT_EQ(orvi_test::read_file(dir_ / "args.txt"),
            "--file-selection\n--title=选择下载好的文件（可以多选）\n--multiple\n--separator=\n\n"
            "--filename=/home/p/dl/\n--file-filter=模组、材质包、光影 | *.jar *.zip\n");

  std::filesystem::remove(dir_ / "zenity");
  install("kdialog", "printf '/x/a.jar\\n'\n");
  chosen = await_dialog_paths(ctx, DialogKind::ClaimFiles, std::nullopt);
  ASSERT_TRUE(chosen.ok());
  EXPECT_EQ(chosen.value(), (std::vector<std::filesystem::path>{"/x/a.jar"}));
  // kdialog takes the start folder and the filter by position, so "." fills the folder's place
  // when none is given; without it the filter would be read as the folder.
  EXPECT_EQ(orvi_test::read_file(dir_ / "args.txt"),
            "--title\n选择下载好的文件（可以多选）\n--getopenfilename\n.\n--multiple\n--separate-output\n"
            "模组、材质包、光影 (*.jar *.zip)\n");

  install("kdialog", "exit 1\n");
  chosen = await_dialog_paths(ctx, DialogKind::ClaimFiles, std::nullopt);
  ASSERT_TRUE(chosen.ok());
  // A cancel gives no list at all, not an empty one.
  EXPECT_FALSE(chosen.value().has_value());
}

// Nothing is installed, so PATH leads to an empty folder. The result must be an error that names
// zenity, and not pass for a cancel by the player.
TEST_F(DialogTest, NoDialogProgramIsAnError) {
  auto answer = pick_file({"x", std::nullopt, ""});
  ASSERT_FALSE(answer.ok());
  EXPECT_NE(answer.error().find("zenity"), std::string::npos);
}

}  // namespace
