// Multiplayer servers of the discover page: the search (Modrinth's server list, through the search
// cache), a server's live status (30-second cache, eight queries at a time), and an instance's
// multiplayer list: what it holds, and adding a server at its top under the sync library's lock.
#include "app/commands/discover/area.h"
#include "app/logging.h"
#include "app/registry/describe_std.h"
#include "app/services/content_install.h"
#include "app/services/discover.h"
#include "app/services/instances.h"
#include "app/state.h"
#include "core/modrinth/search.h"
#include "core/sync/library.h"
#include "core/sync/servers.h"

namespace launcher_app::commands::discover {

namespace {

namespace ds = launcher_core::discover;
namespace sy = launcher_core::sync;
using launcher_core::err;
using launcher_core::Result;
using launcher_core::modrinth::SearchPage;

// Shares cached_search with the content searches, so its key has to be distinct from theirs as
// well as between server searches.
Result<SearchPage, AppError> servers_search(AppState& state, const std::string& query, launcher_core::content::SearchSort sort,
                                            const std::optional<std::string>& category, uint32_t offset) {
  namespace mr = launcher_core::modrinth;
  // Each value that shapes the request is part of the key. If the offset were left out, for
  // example, the second page would be answered with the first. The kind "server" sets these
  // entries apart from searches for content.
  const std::string key = ds::search_cache_key(
      {.platform = "modrinth", .kind = "server", .sort = sort, .category = category, .offset = offset, .query = query});
  auto client = services::modrinth_client_for(state);
  // Facets and query are put together inside the closure, so that work is done only when the
  // request is really made. client is borrowed and outlives the call.
  return services::cached_search(state, key, [&] {
    return mr::modrinth_server_search(
        client, mr::modrinth_search_query(client.endpoints.search_v3, mr::server_search_facets(category), query, sort,
                                          offset, mr::kSearchPageSize));
  });
}

// Returns a plain view and no Result: a server that can't be reached is an answer with online
// false and a reason, not a failed command.
ds::ServerStatusView servers_status(AppState& state, const std::string& address, bool fresh) {
  // The store decides whether to ask, from the address and fresh; the closure is just the way to
  // ask. It receives the normalised address, so the query and the log line use that form and not
  // the text the user typed.
  auto status = services::discover(state)->server_status().status(address, fresh, [](const std::string& normalised) {
    auto answer = launcher_core::net::status::query_server_status_blocking(normalised);
    // An offline answer is logged at debug level only and then returned like any other, because an
    // unreachable server is an ordinary result here.
    if (!answer.online)
      log_debug("launcher_app_lib::discover", "服务器连不上",
                {LogField{"address", normalised},
                 LogField{"reason", std::string(launcher_core::json::enum_to_string(answer.reason))}});
    return answer;
  });
  return ds::server_status_view(status);
}

// Gives the interface a code for each failure it can explain by itself. A bad address and an
// unreadable list have their own, while reading and saving share server.list_failed, which carries
// the text as detail too.
AppError servers_error(const sy::ServersError& e) {
  using K = sy::ServersError::Kind;
  // Has no default on purpose of coverage: each kind is named, so a compiler that warns about
  // unhandled enum values can point out a new one. Such a kind would still end in the general
  // error below.
  switch (e.kind) {
    case K::AddressInvalid: return AppError::make("server.bad_address", e.to_string());
    case K::Unreadable: return AppError::make("server.list_corrupt", e.to_string());
    case K::Read:
    case K::Save: break;
  }
  return AppError::make("server.list_failed", e.to_string()).with_detail(e.to_string());
}

Result<bool, AppError> servers_add(AppState& state, const std::string& instance_id, const std::string& name,
                                   const std::string& address) {
  // The folder is resolved before the lock is taken, so an unknown instance fails without holding
  // up a sync.
  ORVI_TRY(dir, services::load_instance_and_dir_or_app_error(state, instance_id));
  // Declared outside the block so that the outcome survives the guard. The false is only a
  // starting value and is overwritten under the lock; error mapping and logging then run with the
  // lock released.
  Result<bool, sy::ServersError> added = false;
  {
    // The sync pull rewrites the same file under this lock: read, change and write as one step.
    auto guard = sy::lock_library(state.sync_locks.get(), services::current_game_dir(state));
    added = sy::add_server_to_servers_dat(dir, name, address);
  }
  if (!added) return err(servers_error(added.error()));
  log_info("launcher_app_lib::discover", "加服务器",
           {LogField{"instance", instance_id}, LogField{"address", address},
            LogField{"added", added.value() ? "true" : "false"}});
  // false is a success too: the address was already in the list and nothing was added. Callers
  // must not treat it as an error.
  return added.value();
}

// Only a missing or unloadable instance is an error here. The rows are taken as read_servers_dat
// gives them, and an empty list is a valid answer.
Result<std::vector<services::ServerEntryView>, AppError> servers_list(AppState& state, const std::string& instance_id) {
  ORVI_TRY(dir, services::load_instance_and_dir_or_app_error(state, instance_id));
  std::vector<services::ServerEntryView> out;
  // Copies nothing but name and address into the view; the strings are moved out of the rows,
  // which aren't used again.
  for (auto& row : sy::read_servers_dat(dir)) out.push_back({std::move(row.name), std::move(row.address)});
  return out;
}

}  // namespace

// The search and the status wait for the network and therefore run as tasks through run_blocking.
// Adding and listing work on the instance's own files and answer inline.
void register_server_commands(registry::CommandRegistry& reg) {
  using launcher_core::content::SearchSort;
  using registry::ExecMode;
  using registry::make_command;
  reg.add(make_command("servers_search", ExecMode::Task, {"query", "sort", "category", "offset"},
                       " 搜多人服务器。`category` 是 Modrinth 的服务器分类名（生存、空岛、角色扮演……）。",
                       [](CommandContext& ctx, std::string query, SearchSort sort, std::optional<std::string> category,
                          uint32_t offset) {
                         return ctx.run_blocking([&] { return servers_search(ctx.state, query, sort, category, offset); });
                       }));
  reg.add(make_command("servers_add", ExecMode::Inline, {"instance_id", "name", "address"},
                       " 把服务器加进实例的多人游戏列表（最前面）。已经有同一个地址时不重复加，返回 false。",
                       [](CommandContext& ctx, std::string instance_id, std::string name, std::string address) {
                         return servers_add(ctx.state, instance_id, name, address);
                       }));
  reg.add(make_command("servers_list", ExecMode::Inline, {"instance_id"},
                       " 实例多人游戏列表里的服务器（资源中心判断「已加入」用）。",
                       [](CommandContext& ctx, std::string instance_id) { return servers_list(ctx.state, instance_id); }));
  // fresh is passed down to the status store unchanged, so this handler makes no caching decision
  // of its own.
  reg.add(make_command("servers_status", ExecMode::Task, {"address", "fresh"},
                       " 问一下服务器现在的样子（在线人数、延迟、简介、图标）。30 秒内问过的直接用上次的，`fresh` 时重新问。",
                       [](CommandContext& ctx, std::string address, bool fresh) {
                         return ctx.run_blocking([&] { return servers_status(ctx.state, address, fresh); });
                       }));
}

}  // namespace launcher_app::commands::discover
