// Making a confirmed install plan concrete: one look-up of every planned version, then for each
// version that matches a plan item (by version id and project) its chosen file (the first primary
// one, else the first), checked before anything is downloaded: a safe file name, an https address
// on Modrinth's file host and a SHA-1 of 40 hexadecimal digits. A planned version Modrinth no
// longer returns fails the preparation ("找不到版本 {}"); nothing partial is returned.
#pragma once

#include <vector>

#include "core/content/install.h"
#include "core/modrinth/client.h"
#include "core/modrinth/plan.h"

namespace launcher_core::modrinth {

// The prepared installs of the plan's Modrinth items, in the order of Modrinth's answer. Items of
// another platform are refused (this preparation handles Modrinth only).
Result<std::vector<content::PreparedInstall>, ContentError> prepare_modrinth_installs(const ModrinthClient& client,
                                                                                    const std::vector<PlanItem>& plan);

// The mods the plan brings as dependencies (their project ids in plan order), which the requested
// mods and the shader loader record as what they need.
std::vector<std::string> plan_dependency_projects(const std::vector<PlanItem>& plan);

// The name (32 hexadecimal digits) of the staging folder of a plan on an instance: the same for
// the same instance, items and files, so a later run of the plan, or a retry of only the files
// that failed, finds what an earlier run fetched already.
std::string plan_staging_name(std::string_view instance_id, const std::vector<PlanItem>& plan);

}  // namespace launcher_core::modrinth
