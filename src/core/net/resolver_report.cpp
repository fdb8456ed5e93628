/*
 * Adapts the DNS-over-HTTPS resolver to the download engine's interface. Each call is forwarded to
 * one shared resolver, so what downloads report about a host lands in the same state that later
 * queries read; the adapter keeps no state of its own.
 */
#include "core/net/resolver_report.h"

#include "core/net/doh/address.h"
#include "core/net/doh/connect_failure.h"
#include "core/net/edge/mirror.h"

namespace launcher_core::net {

namespace {

class DohDownloadResolver final : public DownloadResolver {
 public:
  explicit DohDownloadResolver(std::shared_ptr<doh::DohResolver> r) : r_(std::move(r)) {}

  bool is_sni_blocked(std::string_view host) override { return doh::is_sni_blocked(*r_, host); }
  bool host_avoided(std::string_view host) override { return doh::is_host_troubled(*r_, host); }
  void note_host_answered(std::string_view host) override { doh::forget_host_dns(*r_, host); }

  // Returns 2 when the failure is left uncounted, otherwise 1 or 0 for the resolver's true or
  // false.
  uint8_t classify_connect_failure(std::string_view host, const TransportError& error) override {
    // A failure of no known class changes nothing, unless the address was a proxy's Fake-IP one
    // (those failures are counted whatever their class).
    if (doh::classify_failure(error) == doh::FailureClass::OtherFailure) {
      auto handed = doh::handed_out_record(*r_, doh::normalize_host(host));
      // Returning here skips the resolver's classification below, so its record of the host stays
      // as it was. A host with no handed-out address ends here too.
      if (!handed || !doh::is_fake_ip(handed->address)) return 2;
    }
    return doh::classify_connect_failure(*r_, host, error) ? 1 : 0;
  }

  void reset_doh_state() override { doh::reset_doh_state(*r_); }

  std::vector<std::string> collect_edge_candidates(const std::vector<std::string>& urls) override {
    return edge::collect_edge_candidates(urls, r_.get());
  }

 private:
  std::shared_ptr<doh::DohResolver> r_;
};

}  // namespace

std::shared_ptr<DownloadResolver> make_download_resolver(std::shared_ptr<doh::DohResolver> resolver) {
  // Without a resolver there is no adapter, so callers must expect null; the methods above
  // dereference `r_` unchecked and rely on this test.
  if (!resolver) return nullptr;
  return std::make_shared<DohDownloadResolver>(std::move(resolver));
}

}  // namespace launcher_core::net
