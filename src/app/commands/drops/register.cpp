// The drop commands: how dropped items fit an instance, installing the ticked ones as a job,
// opening a dropped modpack in the import's preview, and forgetting dismissed ones. The work lives
// in app/services/drops.h, app/services/modpack_import.h and core/drops.
#include <optional>
#include <string>
#include <vector>

#include "app/error.h"
#include "app/registry/command.h"
#include "app/registry/describe_std.h"
#include "app/services/drops.h"
#include "app/services/modpack_import.h"
#include "app/state.h"
#include "core/drops/records.h"

namespace launcher_app::commands::drops {

namespace dr = launcher_core::drops;
using launcher_core::Result;
using registry::ExecMode;
using registry::make_command;

void register_commands(registry::CommandRegistry& reg) {
  reg.add(registry::fails_as("drop.check_failed", "检查文件失败", make_command(
      "drops_check", ExecMode::Task, {"tokens", "instance_id"},
      " 拖进来的文件装进这个实例合不合适：模组先按哈希问 Modrinth 支持哪些加载器和游戏版本\n （查不到、没联网就看 jar 里写的加载器）；再看实例里是不是已经有了。",
      [](CommandContext& ctx, std::vector<std::string> tokens,
         std::string instance_id) -> Result<std::vector<dr::DropCheck>, AppError> {
        return services::check_dropped_items(ctx, tokens, instance_id);
      })));
  reg.add(make_command(
      "drops_install", ExecMode::Inline, {"instance_id", "choices", "world"},
      " 装进实例：模组、资源包、光影包进内容仓库（能撤销），地图解压 / 复制进存档，\n 数据包放进 `world` 那个世界。是一个后台任务，返回任务 ID；装完界面收到任务成功的事件。",
      [](CommandContext& ctx, std::string instance_id, std::vector<dr::DropChoice> choices,
         std::optional<std::string> world) -> Result<std::string, AppError> {
        return services::start_drop_install(ctx.state, instance_id, choices, world);
      }));
  reg.add(make_command(
      "drops_modpack", ExecMode::Task, {"token"},
      " 拖进来的整合包：和「选择文件导入」一样先检查、给出预览，确认后用 `modpack_import` 导入",
      [](CommandContext& ctx, std::string token) -> Result<services::PackChoice, AppError> {
        // The token is used up here whatever follows; a pack out of a bundle is staged first.
        ORVI_TRY(pack, services::take_dropped_pack(ctx, token));
        return services::prepare_pack_choice(ctx, pack);
      }));
  reg.add(make_command("drops_discard", ExecMode::Inline, {"tokens"}, " 不装了：丢掉这些编号",
                       [](CommandContext& ctx, std::vector<std::string> tokens) {
                         services::discard_drops(ctx.state, tokens);
                       }));
}

}  // namespace launcher_app::commands::drops
