// The error records of the self-update commands. None carries a detail, and none is logged: the
// interface decides from the code whether a retry makes sense.
#include "app/commands/updates/updates.h"

namespace launcher_app::commands::updates {

AppError unavailable() { return AppError::make("updates.unavailable", "此版本未启用安装版自动更新"); }
AppError running() { return AppError::make("updates.running", "已有更新操作正在进行"); }
AppError check_failed() { return AppError::make("updates.check_failed", "无法检查更新，请稍后重试"); }
AppError app_busy_error() { return AppError::make("updates.app_busy", "请在游戏退出、其他任务完成后再安装更新"); }
AppError recheck() { return AppError::make("updates.recheck", "更新信息已变化，请重新检查更新"); }
AppError signature_invalid() { return AppError::make("updates.signature_invalid", "更新签名或版本验证失败，安装已取消"); }
AppError download_failed() { return AppError::make("updates.download_failed", "下载更新失败，请稍后重试"); }
AppError install_failed() { return AppError::make("updates.install_failed", "无法启动更新安装程序，请重试"); }

}  // namespace launcher_app::commands::updates
