#include "core/upgrade/dependencies.h"

#include <set>
#include <system_error>

#include "core/content/jar_meta.h"
#include "core/curseforge/fingerprint.h"
#include "core/fs/sha1.h"
#include "core/text/unicode.h"

namespace launcher_core::upgrade {

namespace {

std::string dep_lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// What tells one mod jar from another.
struct DependencyMarks {
  std::set<std::string> sha1s;
  std::set<uint32_t> fingerprints;
  std::set<std::string> mod_ids;

  bool same_file(const std::string& sha1, std::optional<uint32_t> fingerprint) const {
    return (!sha1.empty() && sha1s.contains(sha1)) || (fingerprint && fingerprints.contains(*fingerprint));
  }
  bool knows(const std::string& sha1, std::optional<uint32_t> fingerprint, const std::vector<std::string>& ids) const {
    if (same_file(sha1, fingerprint)) return true;
    for (const auto& id : ids)
      if (mod_ids.contains(id)) return true;
    return false;
  }
  void add(const std::string& sha1, std::optional<uint32_t> fingerprint, const std::vector<std::string>& ids) {
    if (!sha1.empty()) sha1s.insert(sha1);
    if (fingerprint) fingerprints.insert(*fingerprint);
    mod_ids.insert(ids.begin(), ids.end());
  }
};

std::vector<std::string> dep_declared_ids(const std::filesystem::path& jar, const std::function<bool()>& stopping) {
  std::vector<std::string> out;
  const std::string name = text::from_utf8_lossy(jar.filename().native());
  if (auto meta = content::read_jar_loader_meta(jar, name, stopping))
    for (const auto& id : meta->mod_ids) out.push_back(dep_lower(id));
  return out;
}

std::optional<uint32_t> dep_fingerprint(const std::filesystem::path& jar) {
  auto f = curseforge::fingerprint_file(jar);
  if (!f) return std::nullopt;
  return *f;
}

}  // namespace

std::vector<size_t> new_dependencies(const std::filesystem::path& mods_dir, const std::vector<FetchedDependency>& fetched,
                                     const std::function<bool()>& stopping) {
  auto stopped = [&] { return stopping && stopping(); };
  // Switched-on files only: a switched-off copy is not loaded, so the dependency is still missing.
  DependencyMarks present;
  std::error_code ec;
  std::filesystem::directory_iterator it(mods_dir, ec);
  for (; !ec && it != std::filesystem::directory_iterator() && !stopped(); it.increment(ec)) {
    const std::string name = dep_lower(text::from_utf8_lossy(it->path().filename().native()));
    if (!name.ends_with(".jar")) continue;
    std::error_code type_ec;
    if (!it->is_regular_file(type_ec) || type_ec) continue;
    auto sha1 = fs::sha1_file(it->path());
    present.add(sha1 ? dep_lower(*sha1) : std::string(), dep_fingerprint(it->path()), {});
  }
  DependencyMarks taken;  // the fetched jars kept so far
  std::vector<size_t> out;
  for (size_t i = 0; i < fetched.size() && !stopped(); ++i) {
    const auto& f = fetched[i];
    const std::string sha1 = dep_lower(f.sha1);
    const auto fingerprint = f.file ? dep_fingerprint(*f.file) : std::nullopt;
    const auto ids = f.file ? dep_declared_ids(*f.file, stopping) : std::vector<std::string>{};
    if (present.same_file(sha1, fingerprint) || taken.knows(sha1, fingerprint, ids)) continue;
    taken.add(sha1, fingerprint, ids);
    out.push_back(i);
  }
  return out;
}

}  // namespace launcher_core::upgrade
