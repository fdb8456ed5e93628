// How the catalogue commands report the errors of version metadata.
#pragma once

#include "app/error.h"
#include "core/meta/version.h"

namespace launcher_app::commands::catalog {

// The metadata error's text, then its cause.
ErrorChain meta_error_chain(const launcher_core::meta::MetaError& e);
// "meta.failed" with the metadata error's text and the redacted chain as detail.
AppError meta_failed(const launcher_core::meta::MetaError& e);

}  // namespace launcher_app::commands::catalog
