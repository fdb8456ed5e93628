// What the content tests set up before the launcher starts: the record an instance keeps of an
// installed file, and a platform version whose one file has a given name.
#pragma once

#include <string>
#include <vector>

#include "core/content/records.h"
#include "core/modrinth/records.h"

namespace orvi_test {

// The record of a file installed from `source`'s project `project`, version `version` (numbered "1").
launcher_core::content::Record content_record(const std::string& project, const std::string& version,
                                              const std::string& title, launcher_core::content::ContentSource source);

// The fake Modrinth version `id` of `project` (numbered `id`) whose file is named `file`.
launcher_core::modrinth::Version modrinth_file_version(const std::string& project, const std::string& id,
                                                       std::vector<std::string> loaders,
                                                       std::vector<std::string> games, const std::string& file);

}  // namespace orvi_test
