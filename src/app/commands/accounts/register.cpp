// The account commands: the list and the selected account, cached skin and cape pictures, the
// browser sign-in (start, reopen, copy the address, cancel), removing an account, the first-run
// guide, getting an account ready ahead of use, and the official profile's skin and cape.
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/commands/accounts/accounts_state.h"
#include "app/logging.h"
#include "app/registry/command.h"
#include "app/registry/describe_std.h"
#include "app/services/accounts.h"
#include "app/services/dialogs.h"
#include "app/services/main_window.h"
#include "app/state.h"
#include "core/auth/session.h"
#include "core/net/net_state.h"
#include "platform/clipboard.h"

namespace launcher_app::commands::accounts {

namespace auth = launcher_core::auth;
using launcher_app::accounts::AccountsState;
using launcher_app::accounts::accounts_app_error;
using launcher_app::accounts::accounts_state;
using launcher_app::accounts::auth_app_error;
using launcher_app::accounts::auth_kind_error;
using launcher_app::accounts::vault_app_error;
using launcher_core::err;
using launcher_core::Result;
using launcher_core::Unit;
using registry::ExecMode;
using registry::make_command;

namespace {

constexpr std::string_view kLog = "launcher_app_lib::accounts";

// Dereferences without a check, so state.accounts must be set before an account command runs.
auth::AccountsService& service_of(const AppState& state) { return *state.accounts; }

// Null while state.net is not set; session_for answers that case with ServiceFailed.
launcher_core::net::ClientHandle signin_client(const AppState& state) {
  return state.net ? state.net->api_client() : nullptr;
}

AppError not_pending() { return AppError::make("auth.not_pending", "没有正在等待浏览器的 Microsoft 登录"); }

// accounts_microsoft_login: the browser sign-in, then the new list.
Result<AccountsState, AppError> microsoft_login(AppState& state) {
  auth::AccountsService& service = service_of(state);
  // The sign-in reaches the application only through this host. Its callbacks hold state by
  // reference, so state has to outlive the call.
  auth::SignInHost host;
  // Looked up at each call rather than once, so the sign-in gets whatever client the network state
  // gives at that moment.
  host.client = [&state] { return signin_client(state); };
  host.open_url = service.options().open_url;
  host.progress = [&state](auth::AuthStage stage, std::optional<uint32_t> expires) {
    services::emit_auth_progress(state, stage, expires);
  };
  host.raise_window = [&state] { services::show_main_window(state); };
  host.ui_language = state.ui_language.get();
  auto id = auth::microsoft_login(service, host);
  if (!id) return err(launcher_app::accounts::login_app_error(id.error()));
  log_info(kLog, "Microsoft 账号登录完成", {{"account", *id}});
  return accounts_state(service);
}

// A usable session for the account, with a cancellation token of the call's own.
Result<auth::MinecraftSession, AppError> session_for(AppState& state, const std::string& account_id) {
  // Declared ahead of the calls that take its token, so that it lives until they have returned.
  auth::OperationToken op(service_of(state));
  auto client = signin_client(state);
  // No session can be requested without a client, so the call ends here instead of passing null
  // on.
  if (!client) return err(auth_kind_error(auth::AuthErrorKind::ServiceFailed));
  auto session = auth::ensure_minecraft_session(service_of(state), account_id, client, op.token());
  if (!session) return err(auth_app_error(session.error()));
  return std::move(session).value();
}

// Reads the profile back after a change and stores its name, skin and capes.
Result<AccountsState, AppError> sync_profile(AppState& state, const std::string& account_id,
                                             const auth::MinecraftSession& session) {
  // Expects a session that session_for has just given; both callers, change_profile and
  // accounts_skin_refresh, obtain it that way.
  auth::AccountsService& service = service_of(state);
  auth::OperationToken op(service);
  const auto& timing = service.options().timing;
  auto client = signin_client(state);
  auto profile = auth::fetch_minecraft_profile(*client, service.options().endpoints.profile, session.access_token,
                                               timing, op.token());
  if (!profile) return err(auth_kind_error(profile.error()));
  // The copy keeps the access token and the other session fields, and takes the name, capes, skin
  // address and slim flag from the profile just read. The textures are therefore cached for the
  // profile as it is now, not as it was when the session was made.
  auth::MinecraftSession fresh = session;
  fresh.name = profile->name;
  fresh.capes = profile->capes;
  fresh.skin_url = profile->skin_url;
  fresh.slim = profile->slim;
  const auto textures = auth::skin::cache_profile_textures(service.skins_dir(), *client, fresh,
                                                           service.options().endpoints, timing, op.token());
  // Keeps three outcomes apart. A cached skin fills both levels. A profile without a skin address
  // fills the outer level around an empty inner one, which says that there is no skin. A profile
  // that has an address but gave no cached skin leaves the outer level empty, so a picture that
  // could not be fetched is not reported as a removed skin.
  std::optional<std::optional<auth::Skin>> skin;
  if (textures.skin) skin = std::optional<auth::Skin>(*textures.skin);
  else if (!fresh.skin_url) skin = std::optional<auth::Skin>();
  if (auto saved = service.update_account_profile(account_id, fresh.name, skin, textures.capes); !saved)
    return err(accounts_app_error(saved.error()));
  // Has to follow the update, because the hashes in use are read from the service. Run earlier, it
  // would count the replaced pictures as used and the new ones as orphans.
  auth::skin::clean_orphan_textures(service.skins_dir(), service.referenced_texture_hashes());
  return accounts_state(service);
}

// Runs one change of the official profile with a usable session, then reads the profile back.
template <class Change>
Result<AccountsState, AppError> change_profile(AppState& state, const std::string& account_id, Change change) {
  // The session comes first, so a failing sign-in ends the call before the official profile is
  // touched.
  ORVI_TRY(session, session_for(state, account_id));
  auth::AccountsService& service = service_of(state);
  auth::OperationToken op(service);
  auto client = signin_client(state);
  // change gets the client, the session, the timing and the cancellation token in that order, and
  // must return a result whose error is an AuthErrorKind. It is called right here and not kept, so
  // callers may capture their locals by reference.
  if (auto done = change(*client, session, service.options().timing, op.token()); !done)
    return err(auth_kind_error(done.error()));
  // The answer is built from the profile as read back, not from what was asked for. An error from
  // this step means that the change itself went through but reading it back or storing it did not.
  return sync_profile(state, account_id, session);
}

// Makes a listed account the selected one; an unknown id answers accounts.not_found. Choosing the
// account that is already selected takes the same path, with no shortcut.
Result<Unit, AppError> select_account(AppState& state, const std::string& account_id) {
  auth::AccountsService& service = service_of(state);
  auto saved = service.change_file(
      [&](auth::AccountsFile& f) -> launcher_core::Status<auth::StoreError> {
        for (const auto& a : f.accounts) {
          if (a.id != account_id) continue;
          // Written only after a match, so the selection cannot come to name an account that is
          // missing from the list.
          f.selected = account_id;
          return launcher_core::ok_unit();
        }
        return err(auth::StoreError{auth::StoreError::Kind::NotFound, {}});
      },
      [&] {
        // Passed along with the edit, as in remove_account: the generation goes up and the cached
        // sessions are dropped, so a session kept from before the change is not used after it.
        service.raise_generation();
        service.clear_session_cache();
      });
  if (!saved) return err(accounts_app_error(saved.error()));
  return Unit{};
}

// Removes the account: its vault entry first (under the refresh lock, so no refresh writes it
// back), then the list entry, its session, its health and its unused pictures.
Result<AccountsState, AppError> remove_account(AppState& state, const std::string& account_id) {
  auth::AccountsService& service = service_of(state);
  // Checked before the lock and the vault are touched, so an unknown id changes nothing.
  if (!service.account_by_id(account_id)) return err(accounts_app_error({auth::StoreError::Kind::NotFound, {}}));
  auth::OperationToken op(service);
  // The guard stays in scope until the function returns, so the list is saved and the pictures are
  // cleaned under the lock too. Without a guard the answer is Cancelled, and nothing has been
  // removed yet.
  auto guard = service.lock_refresh(op.token());
  if (!guard) return err(auth_kind_error(auth::AuthErrorKind::Cancelled));
  // A vault failure ends the call with the list unchanged, so the account stays visible and its
  // removal can be tried again.
  if (auto removed = service.vault().remove(account_id); !removed) return err(vault_app_error(removed.error()));
  auto saved = service.change_file(
      [&](auth::AccountsFile& f) -> launcher_core::Status<auth::StoreError> {
        std::erase_if(f.accounts, [&](const auth::Account& a) { return a.id == account_id; });
        // Only a removed selection is replaced. With accounts A, B and C and B selected, removing
        // B selects A, while removing C leaves B selected. Removing the only account leaves
        // nothing selected.
        if (f.selected == account_id) {
          if (f.accounts.empty()) f.selected.reset();
          else f.selected = f.accounts.front().id;
        }
        return launcher_core::ok_unit();
      },
      [&] {
        service.raise_generation();
        service.clear_session_cache();
      });
  if (!saved) return err(accounts_app_error(saved.error()));
  service.forget_health(account_id);
  // The list no longer holds the account at this point, so its pictures count as used only if
  // another account refers to the same hash.
  auth::skin::clean_orphan_textures(service.skins_dir(), service.referenced_texture_hashes());
  log_info(kLog, "移除了账户", {{"account", account_id}});
  return accounts_state(service);
}

// Tries to get a session and answers with the account's health. Without an id it takes the active
// account, and auth.no_account is the answer when there is none.
Result<auth::AccountHealthView, AppError> prewarm(AppState& state, std::optional<std::string> account_id) {
  auth::AccountsService& service = service_of(state);
  if (!account_id) {
    auto active = service.active_account();
    if (!active) return err(auth_app_error(auth::AuthError::no_account()));
    account_id = active->id;
  }
  auto session = session_for(state, *account_id);
  // Health is asked for before the session's error is looked at, so a failed attempt still answers
  // successfully when the service holds a view for the account. The error is returned only when
  // there is no view, and a session without a view gives a default one. Swapping the two checks
  // would hide the health of an account whose sign-in fails.
  if (auto view = service.health_of(*account_id)) return *view;
  if (!session) return err(std::move(session).error());
  return auth::AccountHealthView{};
}

// Lets the player pick a PNG and uploads it; none when the dialog was closed.
Result<std::optional<AccountsState>, AppError> upload_skin(CommandContext& ctx, const std::string& account_id,
                                                           std::optional<auth::skin::SkinModel> model) {
  AppState& state = ctx.state;
  auth::AccountsService& service = service_of(state);
  // Looked up before the dialog opens, so an unknown id fails without asking for a file. The
  // result is used again below to choose the model.
  auto account = service.account_by_id(account_id);
  if (!account) return err(accounts_app_error({auth::StoreError::Kind::NotFound, {}}));
  ORVI_TRY(picked, services::await_dialog_path(ctx, services::DialogKind::Skin));
  if (!picked) return std::optional<AccountsState>{};
  std::error_code ec;
  // The size is tested before reading, so a file over the limit is not loaded into memory. A file
  // of exactly kAuthBodyLimit bytes passes, and one whose size cannot be read answers SkinInvalid
  // like a bad picture.
  const auto size = std::filesystem::file_size(*picked, ec);
  if (ec || size > auth::kAuthBodyLimit) return err(auth_kind_error(auth::AuthErrorKind::SkinInvalid));
  std::ifstream in(*picked, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  const std::string png = bytes.str();
  // Tests the bytes that will be sent, before change_profile asks for a session, so a wrong file
  // causes no request.
  if (!auth::skin::is_valid_skin_png(png)) return err(auth_kind_error(auth::AuthErrorKind::SkinInvalid));
  // The model given by the caller wins, then the one of the account's stored skin, then Classic. A
  // new picture uploaded without a model thus keeps the model the account has.
  const auth::skin::SkinModel chosen =
      model.value_or(account->skin ? account->skin->model : auth::skin::SkinModel::Classic);
  // service, chosen and png are captured by reference, which holds because change_profile runs the
  // lambda before it returns.
  auto changed = change_profile(state, account_id, [&](const auto& client, const auto& session, const auto& timing,
                                                       const auto& cancel) {
    return auth::skin::upload_skin(client, service.options().endpoints, session.access_token, chosen, png, timing,
                                   cancel);
  });
  if (!changed) return err(std::move(changed).error());
  return std::optional<AccountsState>(std::move(changed).value());
}

}  // namespace

// In each entry the name list matches the lambda's parameters after ctx, in the same order, so a
// parameter added, moved or renamed on one side has to be changed on the other. Command names must
// be unique, since a duplicate stops the program at start-up.
void register_commands(registry::CommandRegistry& reg) {
  reg.add(make_command("accounts_list", ExecMode::Inline, {}, "",
                       [](CommandContext& ctx) { return accounts_state(service_of(ctx.state)); }));
  // An unknown account and an account without a skin both answer null, not an error.
  reg.add(make_command("accounts_skin", ExecMode::Inline, {"account_id"}, "",
                       [](CommandContext& ctx, std::string account_id) -> std::optional<std::string> {
                         auth::AccountsService& service = service_of(ctx.state);
                         auto account = service.account_by_id(account_id);
                         if (!account || !account->skin) return std::nullopt;
                         return auth::skin::cached_png_data_url(service.skins_dir(), account->skin->hash);
                       }));
  // Only a hash that the service counts as referenced is looked up; any other string answers null
  // before the picture folder is consulted.
  reg.add(make_command("accounts_cape_texture", ExecMode::Inline, {"hash"}, "",
                       [](CommandContext& ctx, std::string hash) -> std::optional<std::string> {
                         auth::AccountsService& service = service_of(ctx.state);
                         if (service.referenced_texture_hashes().count(hash) == 0) return std::nullopt;
                         return auth::skin::cached_png_data_url(service.skins_dir(), hash);
                       }));
  reg.add(make_command("accounts_select", ExecMode::Inline, {"account_id"}, "",
                       [](CommandContext& ctx, std::string account_id) { return select_account(ctx.state, account_id); }));
  reg.add(make_command("accounts_remove", ExecMode::Task, {"account_id"}, "",
                       [](CommandContext& ctx, std::string account_id) { return remove_account(ctx.state, account_id); }));
  // Uses the code accounts.save_failed like other failed saves, but with a text of its own about
  // the guide.
  reg.add(make_command("accounts_finish_onboarding", ExecMode::Inline, {}, "",
                       [](CommandContext& ctx) -> Result<Unit, AppError> {
                         if (!service_of(ctx.state).finish_onboarding())
                           return err(AppError::make("accounts.save_failed", "无法保存首次引导进度，请重试"));
                         return Unit{};
                       }));
  reg.add(make_command("accounts_restart_onboarding", ExecMode::Inline, {}, "",
                       [](CommandContext& ctx) -> Result<Unit, AppError> {
                         if (auto saved = service_of(ctx.state).restart_onboarding(); !saved)
                           return err(accounts_app_error(saved.error()));
                         return Unit{};
                       }));
  reg.add(make_command("accounts_microsoft_login", ExecMode::Task, {}, "",
                       [](CommandContext& ctx) { return microsoft_login(ctx.state); }));
  // A missing login and one whose address is not ready share the code auth.not_pending and differ
  // only in the text, so the code alone does not tell them apart.
  reg.add(make_command("accounts_microsoft_reopen_browser", ExecMode::Inline, {}, "",
                       [](CommandContext& ctx) -> Result<Unit, AppError> {
                         auth::AccountsService& service = service_of(ctx.state);
                         auto pending = service.pending_login();
                         if (!pending)
                           return err(AppError::make("auth.not_pending", "当前没有正在等待浏览器授权的登录请求"));
                         if (!pending->authorize_url)
                           return err(AppError::make("auth.not_pending", "登录链接尚未准备好，请稍候"));
                         const auto& open = service.options().open_url;
                         // An opener that is not set and one that reports failure give the same
                         // error. The first test keeps an empty function from being called.
                         if (!open || !open(*pending->authorize_url))
                           return err(AppError::make("auth.open_browser", "无法打开 Microsoft 登录页面"));
                         return Unit{};
                       }));
  // Here a missing login and an address that is not ready give one and the same error, unlike in
  // the reopen command.
  reg.add(make_command("accounts_microsoft_copy_url", ExecMode::Task, {}, "",
                       [](CommandContext& ctx) -> Result<Unit, AppError> {
                         auto pending = service_of(ctx.state).pending_login();
                         if (!pending || !pending->authorize_url) return err(not_pending());
                         if (auto copied = launcher_platform::clipboard::set_text(*pending->authorize_url); !copied) {
                           log_warn(kLog, "复制登录链接失败", {debug_field("error", copied.error())});
                           return err(AppError::make("auth.copy_failed", "复制登录链接失败"));
                         }
                         return Unit{};
                       }));
  reg.add(make_command("accounts_microsoft_cancel", ExecMode::Inline, {}, "",
                       [](CommandContext& ctx) { return service_of(ctx.state).cancel_login(); }));
  reg.add(make_command("accounts_prewarm", ExecMode::Task, {"account_id"}, "",
                       [](CommandContext& ctx, std::optional<std::string> account_id) {
                         return prewarm(ctx.state, std::move(account_id));
                       }));
  // Changes nothing in the official profile: it runs the read-back that also ends each profile
  // change, so the stored name, skin and capes catch up with changes made elsewhere.
  reg.add(make_command("accounts_skin_refresh", ExecMode::Task, {"account_id"}, "",
                       [](CommandContext& ctx, std::string account_id) -> Result<AccountsState, AppError> {
                         ORVI_TRY(session, session_for(ctx.state, account_id));
                         return sync_profile(ctx.state, account_id, session);
                       }));
  reg.add(make_command("accounts_skin_upload", ExecMode::Task, {"account_id", "model"}, "",
                       [](CommandContext& ctx, std::string account_id, std::optional<auth::skin::SkinModel> model) {
                         return upload_skin(ctx, account_id, model);
                       }));
  reg.add(make_command("accounts_skin_reset", ExecMode::Task, {"account_id"}, "",
                       [](CommandContext& ctx, std::string account_id) {
                         // Bound once here and captured by reference; the lambda runs inside
                         // change_profile, before this scope ends.
                         auto& endpoints = service_of(ctx.state).options().endpoints;
                         return change_profile(ctx.state, account_id,
                                               [&](const auto& client, const auto& session, const auto& timing,
                                                   const auto& cancel) {
                                                 return auth::skin::reset_skin(client, endpoints, session.access_token,
                                                                               timing, cancel);
                                               });
                       }));
  // An absent cape_id is not an error here: it is handed to set_active_cape as it is, after the
  // same session step as for a named cape.
  reg.add(make_command("accounts_cape_set", ExecMode::Task, {"account_id", "cape_id"}, "",
                       [](CommandContext& ctx, std::string account_id, std::optional<std::string> cape_id) {
                         auto& endpoints = service_of(ctx.state).options().endpoints;
                         return change_profile(ctx.state, account_id,
                                               [&](const auto& client, const auto& session, const auto& timing,
                                                   const auto& cancel) {
                                                 return auth::skin::set_active_cape(client, endpoints,
                                                                                    session.access_token, cape_id,
                                                                                    timing, cancel);
                                               });
                       }));
}

}  // namespace launcher_app::commands::accounts
