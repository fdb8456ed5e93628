// Opening an address in the user's browser without putting it on any command line (the bridge's
// address carries the session token, and a command line is readable by every user of the machine).
#pragma once

#include <filesystem>
#include <string>

namespace launcher_app::services {

// The address goes into a redirect page in a fresh folder only this user can enter (made with
// mkdtemp in $XDG_RUNTIME_DIR when that is private, else in the temporary folder), which
// `xdg-open` opens. Returns false, leaving nothing behind and starting nothing, when that cannot
// be done. `redirect_dir` receives the folder (the caller removes it at exit).
bool open_in_browser(const std::string& url, std::filesystem::path* redirect_dir = nullptr);

}  // namespace launcher_app::services
