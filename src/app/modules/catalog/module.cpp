// The game version catalogue: empty until the first catalogue command loads it; the list last
// downloaded is kept in the data folder.
#include "app/setup/module.h"
#include "app/setup/setup.h"
#include "core/meta/catalog.h"

namespace launcher_app::modules::catalog {

namespace {

launcher_core::Status<std::string> setup(SetupContext& s) {
  s.state.version_catalog = std::make_shared<launcher_core::meta::manifest::GameVersionCatalog>(
      s.state.data_dir / launcher_core::meta::manifest::kKeptCatalogFileName);
  return launcher_core::ok_unit();
}

}  // namespace

Module module() {
  return Module{.name = "catalog",
                .setup = &setup,
                .needs = {"launcher"},
                .own_files = {.data = {launcher_core::meta::manifest::kKeptCatalogFileName}}};
}

}  // namespace launcher_app::modules::catalog
