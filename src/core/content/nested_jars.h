// The jars a mod jar carries inside it, read once: each distinct entry (leading slashes dropped) is
// inflated at most once per outer jar, whatever number of times its lists name it; only the
// metadata files of a nested jar are kept, never its bytes; all the bytes inflated for one outer
// jar's nested jars and their metadata count against one budget, whether a read ends well or not
// (an entry whose CRC is wrong costs what was inflated to find that out), so a jar naming a large
// entry many times costs one read of it, and one naming many broken entries no more than the budget. Each list of nested jars is taken up to kNestedJarListCap names. The
// metadata reader and the dependency reader both read nested jars through this.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "core/content/jar_zip.h"

namespace launcher_core::content {

// At most this many names of one nested-jar list are looked at.
inline constexpr size_t kNestedJarListCap = 80;
// What one outer jar may inflate for its nested jars, in all.
inline constexpr uint64_t kNestedJarBudget = 64 * 1024 * 1024;

// The metadata files a nested jar holds (each read whole, at most kJarMetadataCap bytes).
struct NestedJarFiles {
  std::optional<std::string> fabric;         // fabric.mod.json
  std::optional<std::string> quilt;          // quilt.mod.json
  std::optional<std::string> neoforge_toml;  // META-INF/neoforge.mods.toml
  std::optional<std::string> forge_toml;     // META-INF/mods.toml
};

class NestedJars {
 public:
  // `stopping`, when given, is asked before each read: once it answers true nothing more is read.
  explicit NestedJars(const JarArchive& outer, std::function<bool()> stopping = {}, uint64_t budget = kNestedJarBudget);

  // The files of the nested jar stored at `entry`; none when it is not a readable jar within its
  // cap and what is left of the budget, or the reading was stopped.
  const NestedJarFiles* files(std::string_view entry);

  // Every byte inflated so far, the reads that failed included.
  uint64_t spent() const { return budget_.spent(); }

 private:
  const JarArchive& outer_;
  std::function<bool()> stopping_;
  InflateBudget budget_;
  std::map<std::string, std::optional<NestedJarFiles>, std::less<>> read_;
};

// The entry path a nested-jar name stands for: without its leading slashes.
std::string nested_entry_path(std::string_view name);

}  // namespace launcher_core::content
