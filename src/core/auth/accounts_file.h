// accounts.json: the list of signed-in accounts, the selected one and the first-run mark. It holds
// no secret: refresh tokens live in the credential vault only. Written pretty with
// "schemaVersion": 3 through the atomic writer; read leniently at start. A damaged file is moved
// aside ("accounts.json.corrupt-<unix ms>") and the list starts empty; a file that exists but
// cannot be read puts the list in read-only mode, so it is never overwritten by mistake.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "base/result.h"
#include "core/auth/errors.h"
#include "core/json/json.h"

namespace launcher_core::auth {

namespace skin {
enum class SkinModel { Classic, Slim };
ORVI_JSON_ENUM(SkinModel, {SkinModel::Classic, "classic"}, {SkinModel::Slim, "slim"})
constexpr std::string_view orvi_registry_module(const SkinModel*) { return "launcher_core::auth::skin"; }
}  // namespace skin

// A cached skin picture: its file in the skins folder is "<hash>.png".
struct Skin {
  std::string hash;
  skin::SkinModel model = skin::SkinModel::Classic;
  bool operator==(const Skin&) const = default;
};
ORVI_JSON_RECORD(Skin, "Skin", ORVI_FIELD(hash, "hash"), ORVI_FIELD(model, "model", json::kDefault))
constexpr std::string_view orvi_registry_module(const Skin*) { return "launcher_app_lib::accounts"; }

struct AccountCape {
  std::string id;
  std::string alias;
  std::string hash;  // the cached texture "<hash>.png"
  bool active = false;
  bool operator==(const AccountCape&) const = default;
};
ORVI_JSON_RECORD(AccountCape, "AccountCape", ORVI_FIELD(id, "id"), ORVI_FIELD(alias, "alias", json::kDefault),
                 ORVI_FIELD(hash, "hash", json::kDefault), ORVI_FIELD(active, "active", json::kDefault))
constexpr std::string_view orvi_registry_module(const AccountCape*) { return "launcher_app_lib::accounts"; }

struct Account {
  std::string id;                 // 32 lower-case hexadecimal digits
  std::string kind = "microsoft";
  std::string name;
  std::string uuid;               // the profile UUID, 36 lower-case characters with hyphens
  std::optional<Skin> skin;
  std::vector<AccountCape> capes;
  double added_at = 0;            // milliseconds since the Unix epoch
  bool operator==(const Account&) const = default;
};
ORVI_JSON_RECORD(Account, "Account", ORVI_FIELD(id, "id"), ORVI_FIELD(kind, "kind", json::kDefault),
                 ORVI_FIELD(name, "name", json::kDefault), ORVI_FIELD(uuid, "uuid", json::kDefault),
                 ORVI_FIELD(skin, "skin"), ORVI_FIELD(capes, "capes", json::kDefault | json::kNullAsDefault),
                 ORVI_FIELD(added_at, "addedAt", json::kDefault))
constexpr std::string_view orvi_registry_module(const Account*) { return "launcher_app_lib::accounts"; }

inline constexpr uint32_t kAccountsSchemaVersion = 3;
inline constexpr std::string_view kAccountsFileName = "accounts.json";

struct AccountsFile {
  uint32_t schema_version = kAccountsSchemaVersion;
  bool onboarded = false;
  std::optional<std::string> selected;
  std::vector<Account> accounts;
  bool operator==(const AccountsFile&) const = default;
};
ORVI_JSON_RECORD_DEFAULT(AccountsFile, "AccountsFile", ORVI_FIELD(schema_version, "schemaVersion"),
                         ORVI_FIELD(onboarded, "onboarded"), ORVI_FIELD(selected, "selected"),
                         ORVI_FIELD(accounts, "accounts", json::kNullAsDefault))

struct LoadedAccounts {
  enum class Source { Read, Missing, Unreadable, Corrupt };
  AccountsFile file;
  Source source = Source::Missing;
};

// Reads accounts.json leniently; never fails and never writes (a damaged file is only renamed).
LoadedAccounts load_accounts_file(const std::filesystem::path& path, const Clock& clock);

// Writes the file (schemaVersion 3, two-space indent, final line feed) atomically.
Status<StoreError> write_accounts_file(const std::filesystem::path& path, const AccountsFile& file);

// The first account whose uuid text parses as the same UUID as `uuid` (any accepted notation).
const Account* find_by_uuid(const AccountsFile& file, std::string_view uuid);

}  // namespace launcher_core::auth
