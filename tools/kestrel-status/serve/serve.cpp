// serve.cpp - the HTTP side of kestrel-status --serve, on Boost.Beast.
//
// One thread serves every connection with asynchronous reads and writes, so
// a client costs a socket and a small buffer whether it is busy, idle or
// slow, never a thread: a few hundred idle connections or event streams
// cannot use up a pool and stall the others. Every connection has a deadline
// for its request, its idle wait and each write; requests are held to a
// header size and carry no body; the open connections and the event streams
// have caps. Requests are answered from what the watcher threads found in
// memory: the HTTP thread opens no file.
#include "kestrel-status/serve/serve.h"

#include <algorithm>
#include <atomic>
#include <utility>  // before Asio: Boost 1.74's awaitable.hpp uses std::exchange without it
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

#include "host/dos.h"
#include "kestrel-status/job_view.h"
#include "kestrel-status/serve/serve_json.h"
#include "kestrel-status/serve/serve_page.h"

namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;
using Clock = std::chrono::steady_clock;
using Response = http::response<http::string_body>;

class Server;

class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(tcp::socket socket, Server& server);
  ~Session();
  void Start() { Read(true); }
  // Event streams: the latest of what is offered is written when the one
  // being written is taken; nothing piles up behind a slow client.
  void Offer(std::shared_ptr<const std::string> text);
  bool Streaming() const { return streaming_; }
  bool QuietSince(Clock::time_point t) const { return !writing_ && lastSent_ <= t; }
  void Close();

 private:
  void Read(bool first);
  void OnRead(beast::error_code ec);
  void Handle(const http::request<http::empty_body>& req);
  void Reply(Response res, bool keep, bool head);
  void StartStream();
  void WriteNext();
  void WatchForClose();

  beast::tcp_stream stream_;
  Server& server_;
  // An event stream's own deadline for each write: its read, which only
  // waits to see the client go, has none.
  net::steady_timer writeDeadline_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::empty_body>> parser_;
  Response res_;
  bool streaming_ = false;
  bool writing_ = false;
  bool closed_ = false;
  std::shared_ptr<const std::string> sending_, next_;
  Clock::time_point lastSent_ = Clock::now();
  char sink_[512];
  std::size_t sunk_ = 0;
};

class Server {
 public:
  Server(net::io_context& ioc, const ServeOptions& options)
      : ioc_(ioc),
        options_(options),
        acceptor_(ioc),
        retry_(ioc),
        heartbeat_(ioc),
        refresh_(ioc),
        signals_(ioc, SIGINT, SIGTERM),
        machines_(options.machines, [this] { Changed(); }, options.limits.pollMs) {}

  bool Listen(std::string& error) {
    beast::error_code ec;
    const net::ip::address address = net::ip::make_address(options_.address, ec);
    if (ec) {
      error = "not an IP address: " + options_.address;
      return false;
    }
    const tcp::endpoint at(address, static_cast<unsigned short>(options_.port));
    acceptor_.open(at.protocol(), ec);
    if (!ec) acceptor_.set_option(net::socket_base::reuse_address(true), ec);
    if (!ec) acceptor_.bind(at, ec);
    if (!ec) acceptor_.listen(512, ec);
    if (ec) {
      error = "cannot listen on " + Url(options_.port) + ": " + ec.message();
      return false;
    }
    return true;
  }

  std::string Url(unsigned port) const {
    const bool v6 = options_.address.find(':') != std::string::npos;
    return "http://" + (v6 ? "[" + options_.address + "]" : options_.address) + ":" + std::to_string(port) + "/";
  }
  unsigned Port() const { return acceptor_.local_endpoint().port(); }

  void Run(int& signal) {
    machines_.Start();
    Broadcast();
    Accept();
    Heartbeat();
    Refresh();
    signals_.async_wait([this, &signal](beast::error_code ec, int number) {
      if (!ec) signal = number;
      Stop();
    });
    ioc_.run();
  }

  const ServeLimits& Limits() const { return options_.limits; }
  Machines& machines() { return machines_; }
  std::size_t StreamCount() const { return streams_; }
  void StreamOpened(const std::shared_ptr<Session>& s) {
    ++streams_;
    streamList_.push_back(s);
  }
  void Left(bool streaming) {
    --open_;
    if (streaming) --streams_;
  }
  std::shared_ptr<const std::string> Event() const { return event_; }

  // The JSON, made again only when something changed or a second passed.
  const std::string& MachinesText() {
    const std::int64_t now = host::WallClockMs();
    if (json_.empty() || jsonVersion_ != machines_.Version() || now - jsonMs_ >= 1000) {
      json_ = MachinesJson(machines_, now);
      jsonVersion_ = machines_.Version();
      jsonMs_ = now;
    }
    return json_;
  }

 private:
  void Accept() {
    acceptor_.async_accept([this](beast::error_code ec, tcp::socket socket) {
      if (ec == net::error::operation_aborted || stopped_) return;
      if (ec) {
        // Out of descriptors, for one: try again in a moment, without spinning.
        retry_.expires_after(std::chrono::milliseconds(100));
        retry_.async_wait([this](beast::error_code e) {
          if (!e) Accept();
        });
        return;
      }
      if (open_ >= options_.limits.connections) {
        Refuse(socket);
      } else {
        ++open_;
        auto session = std::make_shared<Session>(std::move(socket), *this);
        sessions_.push_back(session);
        session->Start();
      }
      Accept();
    });
  }

  // Over the cap: told so at once, without waiting on the client.
  static void Refuse(tcp::socket& socket) {
    static constexpr std::string_view Busy =
        "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\nRetry-After: 5\r\nConnection: close\r\n\r\n";
    beast::error_code ec;
    socket.non_blocking(true, ec);
    socket.write_some(net::buffer(Busy.data(), Busy.size()), ec);
    socket.shutdown(tcp::socket::shutdown_both, ec);
    socket.close(ec);
  }

  // From the watcher and modeller threads: one broadcast however many changes.
  void Changed() {
    if (posted_.exchange(true)) return;
    net::post(ioc_, [this] {
      posted_ = false;
      Broadcast();
    });
  }

  void Broadcast() {
    if (stopped_) return;
    event_ = std::make_shared<const std::string>("event: machines\ndata: " + MachinesText() + "\n\n");
    for (auto& weak : streamList_) {
      if (auto s = weak.lock()) s->Offer(event_);
    }
    Prune(streamList_);
  }

  void Heartbeat() {
    heartbeat_.expires_after(options_.limits.heartbeat);
    heartbeat_.async_wait([this](beast::error_code ec) {
      if (ec || stopped_) return;
      static const auto comment = std::make_shared<const std::string>(": still here\n\n");
      const Clock::time_point quiet = Clock::now() - options_.limits.heartbeat;
      for (auto& weak : streamList_) {
        if (auto s = weak.lock(); s && s->QuietSince(quiet)) s->Offer(comment);
      }
      Prune(streamList_);
      Prune(sessions_);
      Heartbeat();
    });
  }

  // Elapsed and left go on, and a job can fall silent, without a change.
  void Refresh() {
    refresh_.expires_after(options_.limits.refresh);
    refresh_.async_wait([this](beast::error_code ec) {
      if (ec || stopped_) return;
      Broadcast();
      Refresh();
    });
  }

  static void Prune(std::vector<std::weak_ptr<Session>>& list) {
    list.erase(std::remove_if(list.begin(), list.end(), [](const auto& w) { return w.expired(); }), list.end());
  }

  void Stop() {
    if (stopped_) return;
    stopped_ = true;
    beast::error_code ec;
    acceptor_.close(ec);
    retry_.cancel();
    heartbeat_.cancel();
    refresh_.cancel();
    for (auto& weak : sessions_) {
      if (auto s = weak.lock()) s->Close();
    }
    machines_.Stop();
    ioc_.stop();
  }

  net::io_context& ioc_;
  const ServeOptions& options_;
  tcp::acceptor acceptor_;
  net::steady_timer retry_, heartbeat_, refresh_;
  net::signal_set signals_;
  Machines machines_;
  std::atomic<bool> posted_{false};
  bool stopped_ = false;
  std::size_t open_ = 0;
  std::size_t streams_ = 0;
  std::vector<std::weak_ptr<Session>> sessions_, streamList_;
  std::shared_ptr<const std::string> event_;
  std::string json_;
  std::uint64_t jsonVersion_ = 0;
  std::int64_t jsonMs_ = 0;
};

Session::Session(tcp::socket socket, Server& server)
    : stream_(std::move(socket)),
      server_(server),
      writeDeadline_(stream_.get_executor()),
      buffer_(server.Limits().headerBytes + 1024) {}

Session::~Session() { server_.Left(streaming_); }

void Session::Close() {
  if (closed_) return;
  closed_ = true;
  writeDeadline_.cancel();
  beast::error_code ec;
  stream_.socket().shutdown(tcp::socket::shutdown_both, ec);
  stream_.close();
}

void Session::Read(bool first) {
  parser_.emplace();
  parser_->header_limit(static_cast<std::uint32_t>(server_.Limits().headerBytes));
  parser_->body_limit(0);
  stream_.expires_after(first ? server_.Limits().request : server_.Limits().idle);
  http::async_read(stream_, buffer_, *parser_,
                   [self = shared_from_this()](beast::error_code ec, std::size_t) { self->OnRead(ec); });
}

Response Made(http::status status, std::string_view type, std::string body) {
  Response res{status, 11};
  res.set(http::field::server, "kestrel-status");
  res.set(http::field::content_type, beast::string_view(type.data(), type.size()));
  res.set(http::field::cache_control, "no-store");
  res.set("X-Content-Type-Options", "nosniff");
  res.set("Referrer-Policy", "no-referrer");
  res.body() = std::move(body);
  return res;
}

Response Plain(http::status status, std::string text) {
  return Made(status, "text/plain; charset=utf-8", std::move(text) + "\n");
}

void Session::OnRead(beast::error_code ec) {
  if (closed_ || ec == net::error::operation_aborted) return;
  if (ec == http::error::end_of_stream || ec == net::error::eof || ec == beast::error::timeout ||
      ec == net::error::connection_reset) {
    // Gone, or too slow to send a request: no answer is owed.
    Close();
    return;
  }
  if (ec == http::error::header_limit || ec == http::error::buffer_overflow) {
    Reply(Plain(http::status::request_header_fields_too_large, "request headers too large"), false, false);
    return;
  }
  if (ec == http::error::body_limit || ec == http::error::unexpected_body) {
    Reply(Plain(http::status::payload_too_large, "no request body is taken"), false, false);
    return;
  }
  if (ec) {
    Reply(Plain(http::status::bad_request, "bad request"), false, false);
    return;
  }
  Handle(parser_->get());
}

// "/machine/N/..." with N a machine's number from 1, written without
// leading zeros: the machine's index, or 0.
std::size_t MachineNumber(std::string_view digits, std::size_t count) {
  if (digits.empty() || digits.size() > 6 || digits[0] == '0') return 0;
  std::size_t n = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return 0;
    n = n * 10 + static_cast<std::size_t>(c - '0');
  }
  return n <= count ? n : 0;
}

// A query of exactly "from=A&to=B", decimal numbers.
bool FromTo(std::string_view query, std::int64_t& from, std::int64_t& to) {
  auto number = [](std::string_view s, std::int64_t& v) {
    if (s.empty() || s.size() > 9) return false;
    v = 0;
    for (const char c : s) {
      if (c < '0' || c > '9') return false;
      v = v * 10 + (c - '0');
    }
    return true;
  };
  const std::size_t amp = query.find('&');
  if (query.substr(0, 5) != "from=" || amp == std::string_view::npos || query.substr(amp, 4) != "&to=") return false;
  return number(query.substr(5, amp - 5), from) && number(query.substr(amp + 4), to) && from <= to;
}

void Session::Handle(const http::request<http::empty_body>& req) {
  const bool keep = req.keep_alive();
  const bool head = req.method() == http::verb::head;
  if (req.method() != http::verb::get && !head) {
    Response res = Plain(http::status::method_not_allowed, "only GET and HEAD");
    res.set(http::field::allow, "GET, HEAD");
    Reply(std::move(res), keep, false);
    return;
  }
  const std::string_view target(req.target().data(), req.target().size());
  if (target.size() > server_.Limits().targetBytes) {
    Reply(Plain(http::status::uri_too_long, "the request target is too long"), false, head);
    return;
  }
  const std::size_t q = target.find('?');
  const std::string_view path = target.substr(0, q);
  const std::string_view query = q == std::string_view::npos ? std::string_view() : target.substr(q + 1);
  Machines& machines = server_.machines();

  if (path == "/") {
    Response res = Made(http::status::ok, "text/html; charset=utf-8", std::string(StatusPageHtml()));
    // The page's own inline script and style, and requests to this server only.
    res.set("Content-Security-Policy",
            "default-src 'none'; script-src 'unsafe-inline'; style-src 'unsafe-inline'; connect-src 'self'; "
            "img-src 'self'; frame-ancestors 'none'; base-uri 'none'; form-action 'none'");
    Reply(std::move(res), keep, head);
    return;
  }
  if (path == "/api/machines") {
    Reply(Made(http::status::ok, "application/json", server_.MachinesText()), keep, head);
    return;
  }
  if (path == "/events") {
    if (head) {
      Reply(Made(http::status::ok, "text/event-stream", ""), keep, true);
    } else if (server_.StreamCount() >= server_.Limits().streams) {
      Reply(Plain(http::status::service_unavailable, "too many event streams; poll /api/machines"), false, false);
    } else {
      StartStream();
    }
    return;
  }
  constexpr std::string_view Prefix = "/machine/";
  if (path.substr(0, Prefix.size()) == Prefix) {
    const std::string_view rest = path.substr(Prefix.size());
    const std::size_t slash = rest.find('/');
    const std::size_t n = slash == std::string_view::npos ? 0 : MachineNumber(rest.substr(0, slash), machines.Count());
    const std::string_view what = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    if (n != 0 && (what == "plate.svg" || what == "flashes")) {
      const MachineFacts f = machines.Facts(n - 1);
      if (!f.plate) {
        Reply(Plain(http::status::not_found,
                    "no plate picture: " + (f.plateWhy.empty() ? std::string("no data file drawn yet") : f.plateWhy)),
              keep, head);
        return;
      }
      const bool same = f.read && f.plate->file == OpenableFileName(f.status);
      const std::int32_t made = same ? std::clamp(f.status.Progress.ExposuresDone, 0, f.plate->flashes) : 0;
      if (what == "plate.svg") {
        if (!query.empty()) {
          Reply(Plain(http::status::bad_request, "plate.svg takes no query"), keep, head);
          return;
        }
        Response res = Made(http::status::ok, "image/svg+xml", PlateSvg(*f.plate, made));
        res.set("X-Flashes-Made", std::to_string(made));
        Reply(std::move(res), keep, head);
        return;
      }
      std::int64_t from = 0, to = 0;
      if (!FromTo(query, from, to)) {
        Reply(Plain(http::status::bad_request, "flashes takes ?from=A&to=B, 0 <= A <= B"), keep, head);
        return;
      }
      const auto a = static_cast<std::int32_t>(std::min<std::int64_t>(from, f.plate->flashes));
      const auto b = static_cast<std::int32_t>(std::min<std::int64_t>(to, f.plate->flashes));
      nlohmann::json j;
      j["from"] = a;
      j["to"] = b;
      j["paths"] = std::string(PlatePaths(*f.plate, a, b));
      if (b > 0) {
        j["last"] = {f.plate->centres[2 * static_cast<std::size_t>(b - 1)],
                     f.plate->centres[2 * static_cast<std::size_t>(b - 1) + 1]};
      } else {
        j["last"] = nullptr;
      }
      Reply(Made(http::status::ok, "application/json", j.dump()), keep, head);
      return;
    }
  }
  Reply(Plain(http::status::not_found, "not found"), keep, head);
}

void Session::Reply(Response res, bool keep, bool head) {
  res.keep_alive(keep);
  res.prepare_payload();
  if (head) {
    const auto length = res.body().size();
    res.body().clear();
    res.content_length(length);
  }
  res_ = std::move(res);
  stream_.expires_after(server_.Limits().write);
  http::async_write(stream_, res_, [self = shared_from_this(), keep](beast::error_code ec, std::size_t) {
    if (ec || self->closed_) {
      self->Close();
      return;
    }
    if (!keep) {
      beast::error_code e;
      self->stream_.socket().shutdown(tcp::socket::shutdown_send, e);
      return;
    }
    self->Read(false);
  });
}

void Session::StartStream() {
  streaming_ = true;
  // From here on the socket is used as it is, with the deadlines below.
  stream_.expires_never();
  server_.StreamOpened(shared_from_this());
  std::string first =
      "HTTP/1.1 200 OK\r\nServer: kestrel-status\r\nContent-Type: text/event-stream\r\nCache-Control: no-store\r\n"
      "X-Content-Type-Options: nosniff\r\nConnection: keep-alive\r\n\r\nretry: 2000\n\n";
  if (auto event = server_.Event()) first += *event;
  Offer(std::make_shared<const std::string>(std::move(first)));
  WatchForClose();
}

void Session::Offer(std::shared_ptr<const std::string> text) {
  if (closed_) return;
  // Only while a write is under way does anything wait, and then only the latest.
  next_ = std::move(text);
  if (!writing_) WriteNext();
}

void Session::WriteNext() {
  if (closed_ || !next_) return;
  sending_ = std::move(next_);
  writing_ = true;
  writeDeadline_.expires_after(server_.Limits().write);
  writeDeadline_.async_wait([self = shared_from_this()](beast::error_code ec) {
    if (!ec && self->writing_) self->Close();  // the client has not taken it in time
  });
  net::async_write(stream_.socket(), net::buffer(*sending_),
                   [self = shared_from_this()](beast::error_code ec, std::size_t) {
                     self->writing_ = false;
                     self->sending_.reset();
                     self->writeDeadline_.cancel();
                     if (ec) {
                       self->Close();
                       return;
                     }
                     self->lastSent_ = Clock::now();
                     self->WriteNext();
                   });
}

// An event stream reads only to see the client go; what it sends is dropped
// (and a client that sends much is let go).
void Session::WatchForClose() {
  stream_.socket().async_read_some(net::buffer(sink_), [self = shared_from_this()](beast::error_code ec, std::size_t n) {
    if (ec) {
      self->Close();
      return;
    }
    self->sunk_ += n;
    if (self->sunk_ > 65536) {
      self->Close();
      return;
    }
    self->WatchForClose();
  });
}

}  // namespace

bool ParseServeArguments(const std::vector<std::string>& args, ServeOptions& options, std::string& error) {
  if (args.empty()) {
    error = "--serve needs [ADDR:]PORT and at least one status FILE";
    return false;
  }
  std::size_t first = 0;
  auto number = [](const std::string& s, unsigned long least, unsigned long& v) {
    if (s.empty() || s.size() > 6 || s.find_first_not_of("0123456789") != std::string::npos) return false;
    v = std::stoul(s);
    return v >= least;
  };
  while (first < args.size() && (args[first] == "--poll" || args[first] == "--max-connections")) {
    unsigned long v = 0;
    const bool poll = args[first] == "--poll";
    if (first + 1 >= args.size() || !number(args[first + 1], poll ? 10 : 4, v)) {
      error = poll ? "--poll takes milliseconds, at least 10" : "--max-connections takes a number, at least 4";
      return false;
    }
    if (poll) {
      options.limits.pollMs = static_cast<unsigned>(v);
    } else {
      options.limits.connections = v;
      options.limits.streams = std::max<std::size_t>(1, v / 2);
    }
    first += 2;
  }
  if (first >= args.size()) {
    error = "--serve needs [ADDR:]PORT and at least one status FILE";
    return false;
  }
  std::string at = args[first];
  std::string port = at;
  const std::size_t colon = at.rfind(':');
  if (colon != std::string::npos) {
    std::string address = at.substr(0, colon);
    port = at.substr(colon + 1);
    if (address.size() >= 2 && address.front() == '[' && address.back() == ']') {
      address = address.substr(1, address.size() - 2);
    }
    if (address.empty()) {
      error = "no address before the port in " + at;
      return false;
    }
    options.address = address;
  }
  if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos ||
      std::stoul(port) > 65535) {
    error = "not a port number: " + port;
    return false;
  }
  options.port = static_cast<unsigned>(std::stoul(port));
  if (args.size() < first + 2) {
    error = "--serve needs at least one status FILE after the port";
    return false;
  }
  for (std::size_t i = first + 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    MachineSpec spec;
    std::string file = arg;
    // NAME=FILE when what comes before the first "=" is no path.
    const std::size_t eq = arg.find('=');
    if (eq != std::string::npos && eq > 0 && arg.substr(0, eq).find('/') == std::string::npos) {
      spec.name = arg.substr(0, eq);
      file = arg.substr(eq + 1);
    }
    PathText full;
    if (file.empty() || file.size() > PathText::Capacity || host::ExpandPath(file, full) != 0) {
      error = "not a usable status file name: " + arg;
      return false;
    }
    spec.path = full.str();
    if (spec.name.empty()) {
      // The machine is named by its status file's directory.
      const std::size_t slash = spec.path.rfind('/');
      const std::string dir = spec.path.substr(0, slash);
      const std::size_t before = dir.rfind('/');
      spec.name = before == std::string::npos || dir.empty() ? spec.path : dir.substr(before + 1);
      if (spec.name.empty()) spec.name = spec.path;
    }
    options.machines.push_back(std::move(spec));
  }
  return true;
}

void ServeStatus(const ServeOptions& options, std::FILE* out, std::FILE* err) {
  host::RaiseOpenFileLimit();
  std::signal(SIGPIPE, SIG_IGN);
  net::io_context ioc(1);
  Server server(ioc, options);
  std::string error;
  if (!server.Listen(error)) {
    std::fprintf(err, "kestrel-status: %s\n", error.c_str());
    std::fflush(err);
    std::_Exit(1);
  }
  std::fprintf(out, "kestrel-status: serving %zu machine%s at %s (^C to stop)\n", options.machines.size(),
               options.machines.size() == 1 ? "" : "s", server.Url(server.Port()).c_str());
  for (std::size_t i = 0; i < options.machines.size(); ++i) {
    std::fprintf(out, "  %zu  %s  %s\n", i + 1, options.machines[i].name.c_str(), options.machines[i].path.c_str());
  }
  std::fflush(out);
  int signal = 0;
  server.Run(signal);
  std::fprintf(out, "kestrel-status: stopped%s\n", signal == SIGTERM ? " (SIGTERM)" : signal == SIGINT ? " (SIGINT)" : "");
  std::fflush(out);
  std::fflush(err);
  std::_Exit(0);
}
