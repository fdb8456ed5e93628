/*
 * Answers three questions about a sign-in failure kind: the code to report, the Chinese message to
 * show, and whether a failed refresh calls for a new sign-in. The functions are plain lookups
 * without state, so they can be called in any order. The first two group the kinds alike; the
 * third splits one of those groups, so a code alone cannot tell whether a new sign-in is needed.
 */
#include "core/auth/errors.h"

namespace launcher_core::auth {

// Every enumerator has a case and there is no default, so a compiler that warns about unhandled
// enumerators can point at a new kind. The return after the switch serves only values outside the
// enumeration.
std::string_view kind_code(AuthErrorKind kind) {
  using K = AuthErrorKind;
  switch (kind) {
    case K::AppUnavailable: return "auth.app_unavailable";
    case K::Cancelled:
    case K::Declined: return "auth.cancelled";
    case K::Timeout: return "auth.timeout";
    case K::Relogin: return "auth.relogin";
    case K::XboxProfile: return "auth.xbox_profile";
    case K::XboxBanned: return "auth.xbox_banned";
    case K::XboxRegion: return "auth.xbox_region";
    case K::XboxChild: return "auth.xbox_child";
    case K::AccountRestricted: return "auth.account_restricted";
    case K::AppDenied: return "auth.app_denied";
    case K::NoEntitlement: return "auth.no_entitlement";
    case K::NoProfile: return "auth.no_profile";
    case K::RateLimited: return "auth.rate_limited";
    // The one code without the "auth." prefix; matching on that prefix misses it.
    case K::SkinInvalid: return "skin.invalid";
    case K::VerifyFailed:
    case K::ServiceFailed: return "auth.verify_failed";
    case K::CallbackUnavailable: return "auth.callback_unavailable";
  }
  return "auth.verify_failed";
}

std::string_view kind_message(AuthErrorKind kind) {
  using K = AuthErrorKind;
  switch (kind) {
    case K::AppUnavailable: return "Orvi 的 Minecraft 登录服务暂未开放";
    case K::Cancelled:
    case K::Declined: return "已取消 Microsoft 登录";
    case K::Timeout: return "登录等待超时，请重试";
    case K::Relogin: return "登录已过期，请重新登录 Microsoft 账号";
    case K::XboxProfile: return "请先在 Xbox 完成账号设置";
    case K::XboxBanned: return "此 Xbox 账号已被封禁或处于强制限制状态，请前往 Xbox 官网核查";
    case K::XboxRegion: return "当前网络所在地区或账号区域暂不支持 Xbox Live 服务";
    case K::XboxChild: return "此账号为未成年人/家庭组受限账号，请在 Microsoft 家庭组批准联机与多人权限";
    case K::AccountRestricted: return "此账号的权限暂不允许启动 Minecraft，请检查 Microsoft 家庭设置";
    case K::AppDenied: return "官方认证服务拒绝了本次访问请求，请确认客户端版本或稍后重试";
    case K::NoEntitlement: return "此账号没有 Minecraft Java 版游玩权限，请核对所用账号和订阅";
    case K::NoProfile: return "此账号尚未建立 Java 版档案，请在 Minecraft 官网完成设置后重试";
    case K::RateLimited: return "官方接口请求过于频繁，请稍后再试";
    case K::SkinInvalid: return "皮肤图片格式或尺寸不符合 Mojang 官方要求（需 64×64 或 64×32 PNG）";
    case K::VerifyFailed:
    case K::ServiceFailed: return "暂时无法验证 Java 版游玩权限，请联网重试";
    case K::CallbackUnavailable: return "无法接收浏览器的登录结果，请重试";
  }
  return "暂时无法验证 Java 版游玩权限，请联网重试";
}

bool kind_needs_relogin(AuthErrorKind kind) {
  using K = AuthErrorKind;
  switch (kind) {
    case K::Relogin:
    // Declined counts here although Cancelled, which has the same code and message, does not.
    case K::Declined:
    case K::XboxProfile:
    case K::XboxBanned:
    case K::XboxRegion:
    case K::XboxChild:
    case K::AccountRestricted:
    case K::NoEntitlement:
    case K::NoProfile: return true;
    // A kind added to the enumeration lands here without a warning and counts as needing no new
    // sign-in.
    default: return false;
  }
}

}  // namespace launcher_core::auth
