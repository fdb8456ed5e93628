/*
 * Turns a runtime error into text by dispatching on the variant it holds. The player's sentence
 * stays short and the log form names the variant with its fields. The inner cause is given
 * separately, so a caller can show it beside the player's sentence. A cancelled download shares
 * its variant with a failed one, and the failure's kind tells them apart.
 */
#include "core/java/runtime/error.h"

namespace launcher_core::java::runtime {

namespace {
// Merges several lambdas into one visitor: it inherits from each and brings all their call
// operators into one overload set, so std::visit picks the lambda by the variant's type. A new
// alternative without a lambda stops the build.
template <class... F>
struct Overload : F... {
  using F::operator()...;
};
template <class... F>
Overload(F...) -> Overload<F...>;
}  // namespace

std::string JavaRuntimeError::to_string() const {
  // Every branch has to return the same type for std::visit, which is why the fixed texts are
  // wrapped in std::string.
  return std::visit(
      Overload{
          [](const NotOffered& e) {
            return "Mojang 没有提供适用于这台电脑的 Java " + std::to_string(e.major) + "，请手动安装一个";
          },
          [](const Http&) { return std::string("获取 Java 下载清单失败，请检查网络"); },
          [](const Manifest& e) { return "Java 下载清单有问题：" + e.text; },
          [](const UnsafePath& e) { return e.error.to_string(); },
          [](const Download& e) {
            if (e.failure.kind == net::download::DownloadFailure::Kind::Cancelled) return std::string("下载已取消");
            return "有 " + std::to_string(e.failure.failures.size()) + " 个文件下载失败";
          },
          [](const Write&) { return std::string("保存文件失败"); },
          [](const Io& e) { return "文件操作失败：" + e.path.string(); },
          [](const Broken& e) { return "下载的 Java " + std::to_string(e.major) + " 用不了，请重试"; },
          [](const NotDownloaded&) { return std::string("只能删除启动器自己下载的 Java"); },
      },
      value);
}

std::string JavaRuntimeError::debug_string() const {
  return std::visit(
      Overload{
          [](const NotOffered& e) { return "NotOffered { major: " + std::to_string(e.major) + " }"; },
          [](const Http& e) { return "Http(" + e.error.display() + ")"; },
          [](const Manifest& e) { return "Manifest(" + e.text + ")"; },
          [](const UnsafePath& e) { return "UnsafePath(" + e.error.to_string() + ")"; },
          [](const Download& e) {
            if (e.failure.kind == net::download::DownloadFailure::Kind::Cancelled) return std::string("Download(Cancelled)");
            return "Download(Failed(" + std::to_string(e.failure.failures.size()) + "))";
          },
          [](const Write& e) { return "Write(" + e.error.to_string() + ")"; },
          [](const Io& e) {
            return "Io { path: " + e.path.string() + ", source: " + e.source.message() + " }";
          },
          [](const Broken& e) { return "Broken { major: " + std::to_string(e.major) + " }"; },
          [](const NotDownloaded&) { return std::string("NotDownloaded"); },
      },
      value);
}

// Variants without a branch here give an empty text; Manifest and UnsafePath already carry their
// detail in to_string. Failed downloads are joined as name and reason, so two files read
// "a：x；b：y", with file names only and no folders.
std::string JavaRuntimeError::cause_text() const {
  if (auto* e = get<Http>()) return e->error.display();
  if (auto* e = get<Write>()) return e->error.to_string() + (e->error.source_text().empty() ? "" : "：" + e->error.source_text());
  if (auto* e = get<Io>()) return e->source.message();
  if (auto* e = get<Download>()) {
    std::string out;
    for (const auto& f : e->failure.failures) {
      if (!out.empty()) out += "；";
      out += f.path.filename().string() + "：" + f.reason;
    }
    return out;
  }
  return {};
}

bool JavaRuntimeError::cancelled() const {
  auto* d = get<Download>();
  return d != nullptr && d->failure.kind == net::download::DownloadFailure::Kind::Cancelled;
}

}  // namespace launcher_core::java::runtime
