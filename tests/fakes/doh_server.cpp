/*
 * Decodes the DNS query out of each HTTP request, notes it, and sends back the scripted reply for
 * its name and type, or the fallback. One mutex guards the script and the record of queries, so a
 * test can change replies while the server runs.
 */
#include "fakes/doh_server.h"

#include <algorithm>

namespace orvi_test {

namespace {

// Both storing and looking up a reply use this form, so "Example.ORG." and "example.org" share one
// entry.
std::string lower_doh(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  while (!s.empty() && s.back() == '.') s.pop_back();
  return s;
}

}  // namespace

DohReply DohReply::addresses(std::vector<std::string> addrs, uint32_t ttl) {
  DohReply r;
  for (auto& a : addrs) {
    // A colon marks an IPv6 text. One reply may mix both families, since answer() sends just those
    // of the asked type.
    const uint16_t type = a.find(':') != std::string::npos ? 28 : 1;
    r.answers.push_back({"", type, std::move(a), ttl});
  }
  return r;
}

DohReply DohReply::nxdomain() {
  DohReply r;
  r.rcode = 3;
  return r;
}

DohReply DohReply::http_error(int status) {
  DohReply r;
  r.status = status;
  return r;
}

DohReply DohReply::after(std::chrono::milliseconds d) const {
  // Works on a copy, so the reply it is called on keeps its own delay.
  DohReply r = *this;
  r.delay = d;
  return r;
}

FakeDohServer::FakeDohServer(std::string address)
    : address_(std::move(address)), http_({.tls = true, .names = {address_}}) {
  // `address_` is declared before `http_` because it names the certificate, and `http_` comes last
  // so that the state the handler uses outlives it.
  http_.route("/dns-query", [this](const RecordedRequest& req) { return answer(req); });
}

launcher_core::net::ConnectTo FakeDohServer::connect_to() const { return {address_, 443, "127.0.0.1", port()}; }

void FakeDohServer::on(std::string name, uint16_t qtype, DohReply reply) {
  std::lock_guard lock(mu_);
  replies_[{lower_doh(std::move(name)), qtype}] = std::move(reply);
}

void FakeDohServer::otherwise(DohReply reply) {
  std::lock_guard lock(mu_);
  fallback_ = std::move(reply);
}

std::vector<SeenQuery> FakeDohServer::queries() const {
  std::lock_guard lock(mu_);
  return seen_;
}

size_t FakeDohServer::count() const {
  std::lock_guard lock(mu_);
  return seen_.size();
}

FakeResponse FakeDohServer::answer(const RecordedRequest& req) {
  // Taken before decoding and before waiting for the lock, so it stays close to the arrival.
  const auto at = std::chrono::steady_clock::now();
  std::optional<std::string> query;
  if (req.method == "POST") {
    query = req.body;
  } else if (auto q = req.target.find("dns="); q != std::string::npos) {
    query = dns::base64url_decode(req.target.substr(q + 4, req.target.find('&', q) - (q + 4)));
  }
  auto question = query ? dns::read_question(*query) : std::nullopt;
  // A query that can't be read gets a 400 and isn't recorded, so count() leaves it out.
  if (!question) return FakeResponse::text("bad query", 400);
  DohReply reply;
  {
    std::lock_guard lock(mu_);
    seen_.push_back({question->name, question->qtype, req.method, at});
    auto it = replies_.find({lower_doh(question->name), question->qtype});
    // The reply is copied under the lock; the rest is built without it.
    reply = it != replies_.end() ? it->second : fallback_;
  }
  FakeResponse resp;
  resp.status = reply.status;
  resp.delay = reply.delay;
  resp.reset = reply.reset;
  resp.headers = {{"Content-Type", "application/dns-message"}};
  // Checked before the status, so a raw body can go with an error status too; other errors have an
  // empty body.
  if (reply.raw_body) {
    resp.body = *reply.raw_body;
    return resp;
  }
  if (reply.status != 200) return resp;
  dns::Message m;
  m.id = question->id;
  // An rcode of 3 gives 0x8183, and truncation alone gives 0x8380.
  m.flags = static_cast<uint16_t>(0x8180 | (reply.truncated ? 0x0200 : 0) | (reply.rcode & 0xF));
  m.qdcount = reply.qdcount;
  m.qname = question->name;
  m.qtype = question->qtype;
  for (const auto& r : reply.answers) {
    // Addresses given for "the asked name" answer only the question of their family.
    if (r.owner.empty() && (r.type == 1 || r.type == 28) && r.type != question->qtype) continue;
    m.answers.push_back(r);
  }
  resp.body = dns::encode(m);
  return resp;
}

}  // namespace orvi_test
