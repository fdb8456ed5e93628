/*
 * Turns a metadata error into the app's error: meta_failed wraps the chain built by
 * meta_error_chain, which adds a cause only when its text is not empty.
 */
#include "app/commands/catalog/errors.h"

namespace launcher_app::commands::catalog {

ErrorChain meta_error_chain(const launcher_core::meta::MetaError& e) {
  std::vector<std::string> causes;
  if (auto cause = e.source_text(); !cause.empty()) causes.push_back(std::move(cause));
  return ErrorChain::of(e.to_string(), std::move(causes));
}

AppError meta_failed(const launcher_core::meta::MetaError& e) { return AppError::from_error("meta.failed", meta_error_chain(e)); }

}  // namespace launcher_app::commands::catalog
