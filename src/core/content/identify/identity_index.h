// What the identity cache knows about projects, as a look-up by (platform, project id): the
// Chinese name a mod carries in its own files and the same project's id on the other platform,
// for files known on both. Built from a cache in one pass; never changed afterwards, so handles
// to it are read without locks.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "core/content/identity.h"
#include "core/content/records.h"

namespace launcher_core::content::identify {

struct IdentityKey {
  ContentSource platform = ContentSource::Modrinth;
  std::string id;  // a CurseForge id in decimal
  bool operator==(const IdentityKey&) const = default;
};
struct IdentityKeyHash {
  size_t operator()(const IdentityKey& k) const {
    return std::hash<std::string>{}(k.id) ^ (k.platform == ContentSource::CurseForge ? 0x9e3779b97f4a7c15ull : 0);
  }
};

struct IdentityIndex {
  std::unordered_map<IdentityKey, std::string, IdentityKeyHash> zh_names;
  std::unordered_map<IdentityKey, std::string, IdentityKeyHash> twins;

  std::optional<std::string> zh_name(ContentSource platform, const std::string& id) const;
  std::optional<std::string> twin(ContentSource platform, const std::string& id) const;
};

// In ascending SHA-1 order, so of several files of one project the greatest SHA-1 decides.
IdentityIndex build_identity_index(const IdentityCache& cache);

// The index of one game directory's store, rebuilt when the store folder or the last-modified
// time of its identity.json changes.
class IdentityIndexSlot {
 public:
  std::shared_ptr<const IdentityIndex> get(const std::filesystem::path& store_root);

 private:
  std::mutex mutex_;  // guards: store_, stamp_, index_
  std::filesystem::path store_;
  std::optional<std::filesystem::file_time_type> stamp_;
  std::shared_ptr<const IdentityIndex> index_;
};

}  // namespace launcher_core::content::identify
