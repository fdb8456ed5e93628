#include "core/auth/records.h"

namespace launcher_core::auth {

Result<std::string, AuthErrorKind> check_token_text(std::string_view token) {
  if (token.empty()) return err(AuthErrorKind::VerifyFailed);
  for (unsigned char c : token)
    if (c < 0x21 || c > 0x7E) return err(AuthErrorKind::VerifyFailed);
  return std::string(token);
}

Result<XstsIdentity, AuthErrorKind> check_xsts_reply(const XboxToken& reply) {
  if (reply.display_claims.xui.size() != 1) return err(AuthErrorKind::VerifyFailed);
  const std::string& uhs = reply.display_claims.xui.front().uhs;
  if (uhs.empty() || uhs.size() > 128) return err(AuthErrorKind::VerifyFailed);
  for (unsigned char c : uhs) {
    const bool alnum = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!alnum) return err(AuthErrorKind::VerifyFailed);
  }
  ORVI_TRY(token, check_token_text(reply.token));
  return XstsIdentity{std::move(token), uhs};
}

}  // namespace launcher_core::auth
