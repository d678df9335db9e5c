// Routes, checks and answers of the class server.
#include "server/class_server.h"

#include <httplib.h>
#include <sys/socket.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <regex>
#include <sstream>
#include <thread>

#include "server/class_table.h"
#include "server/recording_check.h"
#include "server/replay_pool.h"
#include "server/security.h"
#include "server/store.h"
#include "server/web_assets.h"

namespace vonar {

namespace {

using Json = nlohmann::json;
namespace fs = std::filesystem;

constexpr const char* kCookie = "vonar_docent";
// 12 hours are 43200 seconds. Both the stored login's expiry and the cookie's Max-Age come from
// this value, so the browser and the store drop a login at the same time.
constexpr std::int64_t kLoginSeconds = 12 * 3600;
// Compared with std::string::size(), so this counts bytes: an accented letter in UTF-8 takes two
// or more of the 80.
constexpr std::size_t kMaxTitle = 80;

std::int64_t unix_now() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

void answer(httplib::Response& res, int status, const Json& body) {
  res.status = status;
  res.set_content(body.dump(), "application/json; charset=utf-8");
}

// The fields of extra travel beside "error" in one object, so a browser can act on "next" or
// "retry_after" without reading the Dutch text. An "error" key in extra is overwritten by message.
void refuse(httplib::Response& res, int status, const std::string& message, Json extra = Json::object()) {
  extra["error"] = message;
  answer(res, status, extra);
}

// The lookup uses the extension with its dot and is case-sensitive; an unlisted one becomes
// application/octet-stream. The type must be right for scripts and styles, because the nosniff
// header set in setup() makes browsers refuse those with a wrong type.
std::string content_type_of(const fs::path& path) {
  static const std::map<std::string, std::string> types = {
      {".html", "text/html; charset=utf-8"}, {".js", "text/javascript; charset=utf-8"},
      {".wasm", "application/wasm"},         {".css", "text/css; charset=utf-8"},
      {".png", "image/png"},                 {".txt", "text/plain; charset=utf-8"},
      {".data", "application/octet-stream"}};
  const auto it = types.find(path.extension().string());
  return it == types.end() ? "application/octet-stream" : it->second;
}

struct SiteFile {
  std::string type;
  std::string body;
};

// Holds the routes and the state behind them. The constructor loads the files, setup() creates
// server_, and only then may bind() and server() be used. Handlers run on several threads at once:
// site_, student_page_ and lessons_ are filled in the constructor and only read afterwards, so
// they need no lock, while token_digests_ changes during requests and is used under tokens_mutex_.
class ClassServer {
 public:
  // Keeps references to options and store, so both must outlive this object. Recorded time is
  // counted in idle points, 100 to the second, hence 360000 for each hour: a session_hours of 2
  // gives a limit of 720000. Throws when the browser build has no usable index.html.
  ClassServer(const ServerOptions& options, Store& store, const std::string& worker_program)
      : options_(options),
        store_(store),
        pool_(store, ReplayPoolOptions{worker_program,
                                       ReplayLimits{static_cast<std::uint64_t>(options.session_hours * 360000),
                                                    120, 512ull << 20},
                                       30, 20, 2000}),
        joins_(options.join_limit),
        logins_(10) {
    load_site();
    load_lessons();
  }

  httplib::Server* server() { return server_.get(); }

  // bind_to_port runs the socket callback from setup(), which fills listen_socket_. The second
  // listen() on that same socket replaces the library's short queue; it has to come after a
  // successful bind.
  bool bind(const std::string& address, int port) {
    if (!server_->bind_to_port(address.c_str(), port)) return false;
    if (listen_socket_ >= 0) ::listen(listen_socket_, SOMAXCONN);
    return true;
  }

  // Chooses HTTPS or plain HTTP by whether a certificate is configured, then sets limits, handlers
  // and routes on the new server. Returns false when the certificate or key cannot be used.
  bool setup() {
    if (!options_.tls_cert.empty()) {
      server_ = std::make_unique<httplib::SSLServer>(options_.tls_cert.c_str(), options_.tls_key.c_str());
      if (!server_->is_valid()) {
        std::cerr << "vonar-server: cannot use the certificate " << options_.tls_cert << " and key "
                  << options_.tls_key << "\n";
        return false;
      }
    } else {
      server_ = std::make_unique<httplib::Server>();
    }
    const int threads = options_.threads;
    // The library calls this when it starts listening and takes ownership of the pool. The thread
    // count is captured by value because the lambda outlives this function.
    server_->new_task_queue = [threads] { return new httplib::ThreadPool(static_cast<std::size_t>(threads)); };
    // Each open connection holds a request thread while it waits for its
    // next request: a connection serves one request, so a thread is busy
    // only while it answers (browsers send a chunk every few seconds, and a
    // new connection costs less than a thread held meanwhile).
    server_->set_keep_alive_max_count(1);
    server_->set_read_timeout(10, 0);
    server_->set_write_timeout(10, 0);
    // 1 << 20 is 1048576 bytes. The library turns away larger bodies before a handler sees them,
    // so a max_chunk_bytes above this has no effect.
    server_->set_payload_max_length(1 << 20);
    // The library listens with a queue of 5 connections, and a burst of a
    // class's chunks would be turned away (its browsers try again a second
    // later): the socket is taken here, and listens anew with a long queue
    // once it is bound.
    server_->set_socket_options([this](int sock) {
      const int yes = 1;
      setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
      listen_socket_ = sock;
    });
    // Runs before routing, so refusals carry these headers too. Returning Unhandled lets the
    // request go on to its route.
    server_->set_pre_routing_handler([](const httplib::Request&, httplib::Response& res) {
      res.set_header("X-Content-Type-Options", "nosniff");
      res.set_header("Referrer-Policy", "same-origin");
      res.set_header("X-Frame-Options", "SAMEORIGIN");
      res.set_header("Cache-Control", "no-store");
      return httplib::Server::HandlerResponse::Unhandled;
    });
    // Handlers let store errors escape and rely on this. A store that is unavailable gives 503
    // with Retry-After and a "storage" flag, so a browser can tell a passing failure from a
    // lasting one. For other exceptions the details go to the log and the client gets a general
    // message.
    server_->set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr e) {
      try {
        std::rethrow_exception(e);
      } catch (const StoreUnavailable& error) {
        res.set_header("Retry-After", "2");
        refuse(res, 503, std::string("de opslag van de server werkt nu niet: ") + error.what(),
               {{"storage", true}});
      } catch (const std::exception& error) {
        std::cerr << "vonar-server: " << error.what() << "\n";
        refuse(res, 500, "interne fout van de server");
      } catch (...) {
        refuse(res, 500, "interne fout van de server");
      }
    });
    routes();
    return true;
  }

  // Hands the pool the sessions whose reports lag behind their chunks, looking back 24 hours, for
  // instance after a restart. Unlike chunk(), it passes no chunk text, only the last number. A
  // failure is logged and does not keep the server from starting.
  void catch_up() {
    try {
      for (const std::string& id : store_.sessions_behind(unix_now() - 24 * 3600)) {
        if (const auto s = store_.session(id, false)) pool_.chunk_stored(id, s->last_seq);
      }
    } catch (const std::exception& error) {
      std::cerr << "vonar-server: the reports behind their chunks wait: " << error.what() << "\n";
    }
  }

  // A keep_days of 0 or less keeps classes for good; 30 deletes those closed more than 2592000
  // seconds ago. The product is taken in 64 bits because an int would overflow above 24855 days.
  // Errors are caught here since this also runs on the housekeeping thread, where an escaping
  // exception would end the process.
  void forget_old_classes() {
    if (options_.keep_days <= 0) return;
    try {
      const int n = store_.delete_classes_closed_before(unix_now() - std::int64_t{options_.keep_days} * 86400);
      if (n > 0) std::cout << "vonar-server: deleted " << n << " classes closed over " << options_.keep_days
                           << " days ago" << std::endl;
    } catch (const std::exception& error) {
      std::cerr << "vonar-server: cannot delete old classes now: " << error.what() << "\n";
    }
  }

  ReplayPool& pool() { return pool_; }

 private:
  // ---- Files ------------------------------------------------------------------

  void load_site() {
    for (const auto& entry : fs::directory_iterator(options_.site_dir)) {
      if (!entry.is_regular_file()) continue;
      std::ifstream in(entry.path(), std::ios::binary);
      std::ostringstream body;
      body << in.rdbuf();
      site_[entry.path().filename().string()] = SiteFile{content_type_of(entry.path()), body.str()};
    }
    const auto index = site_.find("index.html");
    if (index == site_.end()) throw std::runtime_error("no index.html in the browser build " + options_.site_dir);
    // The class's script and style go first into the page's head: the
    // script prepares the program's start before the page's own scripts run.
    std::string page = index->second.body;
    const std::string hook =
        "<link rel=\"stylesheet\" href=\"/class/student.css\">"
        "<script src=\"/class/student.js\"></script>\n";
    const std::size_t head = page.find("<head>");
    if (head == std::string::npos) throw std::runtime_error("the browser build's index.html has no <head>");
    // The 6 is the length of "<head>", so the hook lands right behind the tag. The search wants
    // exactly that text: a head tag with attributes is not found and stops the start. The
    // insertion is made in a copy, so the entry in site_ stays as it was read.
    page.insert(head + 6, "\n" + hook);
    student_page_ = page;
  }

  // A lesson is known by its file name without the extension: lesson_03.txt becomes lesson_03.
  // With no lessons directory the list stays empty, and classes can then only be made without a
  // lesson.
  void load_lessons() {
    if (options_.lessons_dir.empty() || !fs::is_directory(options_.lessons_dir)) return;
    static const std::regex name("lesson_[A-Za-z0-9_]{1,32}");
    for (const auto& entry : fs::directory_iterator(options_.lessons_dir)) {
      const std::string stem = entry.path().stem().string();
      if (entry.path().extension() == ".txt" && std::regex_match(stem, name)) lessons_.push_back(stem);
    }
    // Directory iteration has no defined order; sorting gives the teacher's page the same list
    // every time.
    std::sort(lessons_.begin(), lessons_.end());
  }

  // An empty name means a class without a lesson and is accepted.
  bool lesson_known(const std::string& lesson) const {
    return lesson.empty() || std::find(lessons_.begin(), lessons_.end(), lesson) != lessons_.end();
  }

  // ---- Checks -----------------------------------------------------------------

  std::string client_address(const httplib::Request& req) const {
    if (options_.trust_proxy && req.has_header("X-Forwarded-For")) {
      const std::string chain = req.get_header_value("X-Forwarded-For");
      const std::size_t comma = chain.rfind(',');
      std::string last = comma == std::string::npos ? chain : chain.substr(comma + 1);
      last.erase(0, last.find_first_not_of(' '));
      if (!last.empty()) return last;
    }
    return req.remote_addr;
  }

  // Sends the 403 itself, so a caller must return at once on false. A Sec-Fetch-Site of cross-site
  // is refused whatever the other headers say. The teacher's changing routes pass required as
  // true, join() and chunk() pass false.
  bool origin_ok(const httplib::Request& req, httplib::Response& res, bool required) const {
    const bool cross_site = req.get_header_value("Sec-Fetch-Site") == "cross-site";
    if (!cross_site && same_origin(req.get_header_value("Origin"), req.get_header_value("Referer"),
                                   req.get_header_value("Host"), options_.public_origin, required))
      return true;
    refuse(res, 403, "verzoek van een andere site geweigerd");
    return false;
  }

  // Decides whether the login cookie gets the Secure attribute. Behind a proxy that ends TLS this
  // server itself sees plain HTTP, so the public origin or the proxy's header has to tell. Marking
  // the cookie Secure on a plain HTTP site would make browsers drop it.
  bool secure_request(const httplib::Request& req) const {
    if (!options_.tls_cert.empty()) return true;
    if (options_.public_origin.starts_with("https://")) return true;
    return options_.trust_proxy && req.get_header_value("X-Forwarded-Proto") == "https";
  }

  // Walks the header from semicolon to semicolon. In "a=1; vonar_docent=xyz" the first part ends
  // at index 3, the next starts at 4, loses its space and yields "xyz". The "=" in the comparison
  // keeps a longer name with the same beginning from matching. The first match wins; a missing
  // cookie and an empty one both give "".
  std::string cookie(const httplib::Request& req, const std::string& name) const {
    const std::string header = req.get_header_value("Cookie");
    std::size_t at = 0;
    while (at < header.size()) {
      std::size_t end = header.find(';', at);
      if (end == std::string::npos) end = header.size();
      std::string part = header.substr(at, end - at);
      part.erase(0, part.find_first_not_of(' '));
      if (part.starts_with(name + "=")) return part.substr(name.size() + 1);
      at = end + 1;
    }
    return "";
  }

  // login() hands out random_hex(32), which is 64 characters, so a missing or misshapen cookie is
  // turned down without asking the store. The store knows only the digest, so its contents cannot
  // be used as a cookie.
  bool teacher(const httplib::Request& req) {
    const std::string token = cookie(req, kCookie);
    return token.size() == 64 && store_.login_valid(digest_hex(token), unix_now());
  }

  bool teacher_or_refuse(const httplib::Request& req, httplib::Response& res) {
    if (teacher(req)) return true;
    refuse(res, 401, "log eerst in als docent");
    return false;
  }

  // Whether the bearer token opens the session; an answer why not when it
  // does not. The digests of tokens seen are kept here (they never change),
  // so that a chunk costs the store one transaction.
  bool token_opens(const httplib::Request& req, httplib::Response& res, const std::string& id) {
    const std::string header = req.get_header_value("Authorization");
    if (header.starts_with("Bearer ") && header.size() > 7) {
      // The lock ends with this block, before student_session() reads the store, so a slow read
      // does not hold up other chunks. It must be released anyway, because the same mutex is taken
      // again below. A digest found here says nothing about whether the session still exists;
      // chunk() learns that from add_chunk as no_session.
      std::lock_guard lock(tokens_mutex_);
      const auto known = token_digests_.find(id);
      if (known != token_digests_.end() && same_secret(digest_hex(header.substr(7)), known->second)) return true;
    }
    const auto session = student_session(req, res, id);
    if (!session) return false;
    std::lock_guard lock(tokens_mutex_);
    // Emptying the whole map bounds its memory simply. The price is one store read for each
    // session that sends its next chunk.
    if (token_digests_.size() > 100000) token_digests_.clear();
    token_digests_[id] = session->token_hash;
    return true;
  }

  // The session the bearer token opens, or an answer why not.
  std::optional<SessionRecord> student_session(const httplib::Request& req, httplib::Response& res,
                                               const std::string& id) {
    const std::string header = req.get_header_value("Authorization");
    // "Bearer " is 7 characters, so a header no longer than that holds no token. A missing token
    // gives 401, an unknown session 404, and a token of another session 403.
    if (!header.starts_with("Bearer ") || header.size() <= 7) {
      refuse(res, 401, "de sessiesleutel ontbreekt");
      return std::nullopt;
    }
    std::optional<SessionRecord> session = store_.session(id, false);
    if (!session) {
      refuse(res, 404, "deze sessie bestaat niet (meer)");
      return std::nullopt;
    }
    if (!same_secret(digest_hex(header.substr(7)), session->token_hash)) {
      refuse(res, 403, "deze sleutel hoort niet bij deze sessie");
      return std::nullopt;
    }
    return session;
  }

  static std::optional<Json> json_body(const httplib::Request& req, httplib::Response& res) {
    // The false turns off exceptions, so bad JSON comes back as a discarded value and becomes a
    // 400 instead of the general 500. Arrays and bare values are refused too, since the callers
    // look up fields by name.
    Json body = Json::parse(req.body, nullptr, false);
    if (body.is_discarded() || !body.is_object()) {
      refuse(res, 400, "geen geldige JSON");
      return std::nullopt;
    }
    return body;
  }

  // A missing field, one of another type and an empty string all read as "". A caller for whom
  // absence matters has to check contains() first, as change_class() does.
  static std::string text_field(const Json& body, const char* name) {
    return body.contains(name) && body[name].is_string() ? body[name].get<std::string>() : "";
  }

  // Callers pass the last_seq of the session record they hold, so a chunk stored in the meantime
  // is left out and the text agrees with that record.
  std::string recording_of(const std::string& session_id, int up_to) {
    std::string text;
    for (const StoredChunk& chunk : store_.chunks(session_id, 0, up_to)) text += chunk.data;
    return text;
  }

  // ---- Routes -----------------------------------------------------------------

  void routes() {
    httplib::Server& s = *server_;
    s.Get("/", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content(student_page_, "text/html; charset=utf-8");
    });
    s.Get("/replay", [this](const httplib::Request& req, httplib::Response& res) {
      if (!teacher_or_refuse(req, res)) return;
      res.set_content(student_page_, "text/html; charset=utf-8");
    });
    s.Get("/docent", [](const httplib::Request&, httplib::Response& res) {
      const WebAsset* page = find_web_asset("docent.html");
      // Scripts fall under default-src and so must come from this server, while inline styles are
      // allowed. The page may frame pages of its own site, which the general SAMEORIGIN header
      // permits, but frame-ancestors 'none' keeps this page itself out of any frame.
      res.set_header("Content-Security-Policy",
                     "default-src 'self'; img-src 'self' data: blob:; style-src 'self' 'unsafe-inline'; "
                     "frame-src 'self'; object-src 'none'; base-uri 'none'; form-action 'self'; "
                     "frame-ancestors 'none'");
      res.set_content(std::string(page->body), std::string(page->type));
    });
    s.Get(R"(/class/([A-Za-z0-9_.-]+))", [](const httplib::Request& req, httplib::Response& res) {
      const WebAsset* asset = find_web_asset(req.matches[1].str());
      if (asset == nullptr) return refuse(res, 404, "niet gevonden");
      res.set_header("Cache-Control", "no-cache");
      res.set_content(std::string(asset->body), std::string(asset->type));
    });
    // The pattern takes one dot and a lower-case extension, and the name is looked up among the
    // files loaded at the start; the disk is not touched. A name such as a.min.js has two dots and
    // does not match.
    s.Get(R"(/([A-Za-z0-9_-]+\.[a-z]+))", [this](const httplib::Request& req, httplib::Response& res) {
      const auto it = site_.find(req.matches[1].str());
      if (it == site_.end()) return refuse(res, 404, "niet gevonden");
      res.set_header("Cache-Control", "no-cache");
      res.set_content(it->second.body, it->second.type);
    });

    s.Post("/api/join", [this](const httplib::Request& req, httplib::Response& res) { join(req, res); });
    // Lets a browser that holds a token resume its session: with last_seq 7, "next" is 8. A class
    // that no longer exists counts as closed.
    s.Get(R"(/api/sessions/([0-9a-f]{32}))", [this](const httplib::Request& req, httplib::Response& res) {
      const std::string id = req.matches[1].str();
      const auto session = student_session(req, res, id);
      if (!session) return;
      const auto klass = class_of(*session);
      answer(res, 200, {{"session", id}, {"name", session->student_name}, {"lesson", session->lesson},
                        {"next", session->last_seq + 1}, {"finished", session->finished},
                        {"class_open", klass && klass->open}});
    });
    // At most nine digits, so the number is no more than 999999999 and std::stoi in chunk() cannot
    // overflow an int.
    s.Post(R"(/api/sessions/([0-9a-f]{32})/chunks/([0-9]{1,9}))",
           [this](const httplib::Request& req, httplib::Response& res) { chunk(req, res); });
    s.Get(R"(/api/sessions/([0-9a-f]{32})/recording)", [this](const httplib::Request& req, httplib::Response& res) {
      const std::string id = req.matches[1].str();
      std::optional<SessionRecord> session;
      // A teacher may read any session and a student only the one their token opens. In the second
      // case student_session() has already sent the refusal, so the handler just returns.
      if (teacher(req)) {
        session = store_.session(id, false);
        if (!session) return refuse(res, 404, "deze sessie bestaat niet (meer)");
      } else if (!(session = student_session(req, res, id))) {
        return;
      }
      std::string text = recording_of(id, session->last_seq);
      if (req.has_param("until")) {
        const std::string until = req.get_param_value("until");
        // Only digits, and at most 12 of them, so std::stoull below can neither fail to parse nor
        // overflow.
        if (until.empty() || until.size() > 12 || until.find_first_not_of("0123456789") != std::string::npos)
          return refuse(res, 400, "until: een aantal rustpunten");
        text = recording_until(text, std::stoull(until));
      }
      res.set_content(text, "text/plain; charset=utf-8");
    });
    s.Get(R"(/api/sessions/([0-9a-f]{32})/report)", [this](const httplib::Request& req, httplib::Response& res) {
      if (!teacher_or_refuse(req, res)) return;
      const auto session = store_.session(req.matches[1].str(), true);
      if (!session) return refuse(res, 404, "deze sessie bestaat niet (meer)");
      // May replay the recording within this request when the stored report lags.
      // "replayed_chunks" still gives the stored summary's position, so it can be lower than
      // "chunks". Idle points divided by 100 are seconds: 4500 become 45.
      Json report = current_report(*session);
      answer(res, 200, {{"session", session->id}, {"name", session->student_name},
                        {"chunks", session->last_seq}, {"replayed_chunks", session->summary_seq},
                        {"recorded_seconds", static_cast<double>(session->idle_points) / 100.0},
                        {"report", report},
                        {"events", report.is_object() ? report_events(report) : Json::array()},
                        {"error", session->report_error}});
    });
    s.Get(R"(/api/sessions/([0-9a-f]{32})/trace)", [this](const httplib::Request& req, httplib::Response& res) {
      if (!teacher_or_refuse(req, res)) return;
      const auto session = store_.session(req.matches[1].str(), false);
      if (!session) return refuse(res, 404, "deze sessie bestaat niet (meer)");
      std::string csv;
      std::string error;
      // The trace is made anew for each request, which holds its thread until the replay ends. A
      // recording that cannot be replayed gives 422 with the reason.
      if (!pool_.trace(recording_of(session->id, session->last_seq), csv, error))
        return refuse(res, 422, "de opname kan niet worden nagespeeld: " + error);
      res.set_content(csv, "text/csv; charset=utf-8");
    });

    s.Post("/api/teacher/login", [this](const httplib::Request& req, httplib::Response& res) { login(req, res); });
    s.Post("/api/teacher/logout", [this](const httplib::Request& req, httplib::Response& res) {
      if (!origin_ok(req, res, true)) return;
      const std::string token = cookie(req, kCookie);
      // Removing the digest ends the login on the server, so a copy of the cookie stops working
      // too. The header below only makes the browser forget it, and needs the same Path as in
      // login().
      if (!token.empty()) store_.remove_login(digest_hex(token));
      res.set_header("Set-Cookie", std::string(kCookie) + "=; Path=/; HttpOnly; SameSite=Strict; Max-Age=0");
      answer(res, 200, Json::object());
    });
    s.Get("/api/teacher", [this](const httplib::Request& req, httplib::Response& res) {
      if (!teacher_or_refuse(req, res)) return;
      answer(res, 200, {{"lessons", lessons_}});
    });
    s.Get("/api/classes", [this](const httplib::Request& req, httplib::Response& res) {
      if (!teacher_or_refuse(req, res)) return;
      Json list = Json::array();
      for (const ClassRecord& c : store_.classes()) list.push_back(class_json(c));
      answer(res, 200, {{"classes", list}});
    });
    s.Post("/api/classes", [this](const httplib::Request& req, httplib::Response& res) { new_class(req, res); });
    s.Post(R"(/api/classes/([A-Z0-9]{6}))", [this](const httplib::Request& req, httplib::Response& res) {
      change_class(req, res);
    });
    s.Get(R"(/api/classes/([A-Z0-9]{6})/table)", [this](const httplib::Request& req, httplib::Response& res) {
      if (!teacher_or_refuse(req, res)) return;
      const auto klass = store_.class_by_code(req.matches[1].str());
      if (!klass) return refuse(res, 404, "onbekende klas");
      // One reading of the clock serves both the rows and "now", so the two agree within an
      // answer.
      const std::int64_t now = unix_now();
      answer(res, 200, {{"class", class_json(*klass)}, {"now", now},
                        {"rows", table_rows(store_.class_sessions(klass->id), now)}});
    });
    s.Get(R"(/api/classes/([A-Z0-9]{6})/table\.csv)", [this](const httplib::Request& req, httplib::Response& res) {
      if (!teacher_or_refuse(req, res)) return;
      const auto klass = store_.class_by_code(req.matches[1].str());
      if (!klass) return refuse(res, 404, "onbekende klas");
      std::vector<SessionRecord> sessions = store_.class_sessions(klass->id);
      // Reads each session again with its report and brings that up to date. Sessions that lag are
      // replayed one after another inside this request, so a class of 30 can cost 30 replays. The
      // results go only into these local records. A session deleted meanwhile keeps the row read
      // before.
      for (SessionRecord& session : sessions) {
        const auto full = store_.session(session.id, true);
        if (!full) continue;
        const Json report = current_report(*full);
        session.report = report.is_object() ? report.dump() : "";
        session.report_error = full->report_error;
      }
      res.set_header("Content-Disposition", "attachment; filename=\"klas-" + klass->code + ".csv\"");
      res.set_content(class_csv(sessions), "text/csv; charset=utf-8");
    });
    s.Get("/api/health", [this](const httplib::Request&, httplib::Response& res) {
      const ReplayPoolStats st = pool_.stats();
      answer(res, 200, {{"workers", st.workers}, {"replays_started", st.started},
                        {"reports", st.reports}, {"replay_failures", st.failures},
                        {"worker_pids", pool_.worker_pids()}});
    });
  }

  // The session's whole report of all its stored chunks: the stored one
  // when it is up to date, else a replay now.
  Json current_report(const SessionRecord& session) {
    // An empty string is not valid JSON, so it is read as "null". Text that does not parse also
    // ends up as null, and callers test is_object() before using the report.
    Json report = Json::parse(session.report.empty() ? "null" : session.report, nullptr, false);
    if (report.is_discarded()) report = nullptr;
    // With report_seq 5 and last_seq 7 the recording is replayed up to chunk 7. A session with a
    // stored error is not replayed, so a recording that failed does not cost a worker at every
    // view. If the replay here fails, the older report is returned; a fresh one is returned
    // without being stored by this function.
    if (session.report_seq >= session.last_seq || !session.report_error.empty()) return report;
    std::string error;
    Json fresh;
    if (pool_.report(recording_of(session.id, session.last_seq), fresh, error)) return fresh;
    return report;
  }

  static Json class_json(const ClassRecord& c) {
    return {{"code", c.code}, {"title", c.title}, {"lesson", c.lesson}, {"open", c.open},
            {"created_at", c.created_at}, {"closed_at", c.closed_at}, {"sessions", c.sessions}};
  }

  // A session holds its class's id, while class_by_code() wants the code, so this walks the list
  // of all classes. It returns nothing when the class is gone.
  std::optional<ClassRecord> class_of(const SessionRecord& session) {
    for (const ClassRecord& c : store_.classes())
      if (c.id == session.class_id) return c;
    return std::nullopt;
  }

  // ---- Students -----------------------------------------------------------------

  void join(const httplib::Request& req, httplib::Response& res) {
    if (!origin_ok(req, res, false)) return;
    int wait = 0;
    if (!joins_.allow(client_address(req), wait)) {
      res.set_header("Retry-After", std::to_string(wait));
      return refuse(res, 429, "te veel aanmeldingen van dit adres; probeer het over " + std::to_string(wait) +
                                  " s opnieuw",
                    {{"retry_after", wait}});
    }
    const auto body = json_body(req, res);
    if (!body) return;
    const NameCheck name = check_student_name(text_field(*body, "name"));
    if (!name.error.empty()) return refuse(res, 400, name.error);
    std::string code = text_field(*body, "code");
    code.erase(0, code.find_first_not_of(' '));
    // Trims spaces at the end: in "AB12CD  " the last other character is at 5, so everything from
    // 6 on goes. For an empty code npos + 1 wraps to 0 and the erase does nothing.
    code.erase(code.find_last_not_of(' ') + 1 > code.size() ? code.size() : code.find_last_not_of(' ') + 1);
    // The cast to unsigned char is needed because std::toupper is undefined for negative values,
    // which bytes of non-ASCII text can be.
    for (char& c : code) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (code.size() != 6) return refuse(res, 404, "onbekende klascode");
    const auto klass = store_.class_by_code(code);
    if (!klass) return refuse(res, 404, "onbekende klascode");
    if (!klass->open) return refuse(res, 403, "deze klas is gesloten");
    SessionRecord session;
    // 16 random bytes make the 32 hex digits that the session routes expect in a path.
    session.id = random_hex(16);
    const std::string token = random_hex(32);
    session.token_hash = digest_hex(token);
    session.class_id = klass->id;
    session.student_name = name.name;
    session.lesson = klass->lesson;
    session.started_at = unix_now();
    store_.create_session(session);
    answer(res, 201, {{"session", session.id}, {"token", token}, {"name", session.student_name},
                      {"lesson", session.lesson}, {"class", klass->title}, {"next", 1},
                      {"max_chunk_bytes", options_.max_chunk_bytes}});
  }

  // Takes one numbered piece of a recording. The token is checked before the content, so a
  // stranger's body is not examined. Most refusals about the order carry "next", the number the
  // server expects, from which the browser can continue.
  void chunk(const httplib::Request& req, httplib::Response& res) {
    if (!origin_ok(req, res, false)) return;
    const std::string id = req.matches[1].str();
    const int seq = std::stoi(req.matches[2].str());
    if (!token_opens(req, res, id)) return;
    // The route's pattern lets 0 through, but numbering starts at 1.
    if (seq < 1) return refuse(res, 409, "stukken worden geteld vanaf 1", {{"next", 1}});
    if (req.body.size() > options_.max_chunk_bytes)
      return refuse(res, 413, "een stuk is ten hoogste " + std::to_string(options_.max_chunk_bytes) + " bytes");
    const ChunkCheck check = check_chunk(req.body);
    if (!check.ok) return refuse(res, 422, check.error);
    NewChunk chunk{id, seq, req.body, digest_hex(req.body), check.idle_points, check.ends_session, unix_now()};
    // Per second of session these allow 100, 4096 and 4. A session_hours of 2 is 7200 seconds and
    // gives 720000, 29491200 and 28800. The first matches the replay limit set in the constructor.
    const ChunkLimits limits{static_cast<std::uint64_t>(options_.session_hours * 360000),
                             static_cast<std::int64_t>(options_.session_hours * 3600) * 4096,
                             static_cast<int>(options_.session_hours * 3600 * 4)};
    const ChunkResult result = store_.add_chunk(chunk, limits);
    switch (result.outcome) {
      case ChunkOutcome::stored:
        // Only after the store has accepted the chunk is the pool told. The text is moved along
        // because chunk.data is not needed here any more. A repeated chunk is not passed on again.
        pool_.chunk_stored(id, seq, std::move(chunk.data));
        return answer(res, 200, {{"stored", seq}, {"next", result.next_seq}});
      case ChunkOutcome::repeated:
        // A browser that missed the first answer sends the chunk again; this is a success with the
        // same fields, so it can simply go on.
        return answer(res, 200, {{"stored", seq}, {"next", result.next_seq}, {"repeated", true}});
      case ChunkOutcome::conflict:
        return refuse(res, 409, "onder dit nummer is al een ander stuk opgeslagen", {{"next", result.next_seq}});
      case ChunkOutcome::out_of_order:
        return refuse(res, 409, "stuk " + std::to_string(result.next_seq) + " ontbreekt nog",
                      {{"next", result.next_seq}});
      case ChunkOutcome::ended:
        return refuse(res, 409, "deze sessie is al afgesloten", {{"next", result.next_seq}, {"ended", true}});
      case ChunkOutcome::too_long:
        return refuse(res, 422, "de sessie is langer dan een sessie mag duren", {{"next", result.next_seq}});
      case ChunkOutcome::no_session:
        return refuse(res, 404, "deze sessie bestaat niet (meer)");
    }
  }

  // ---- The teacher --------------------------------------------------------------

  void login(const httplib::Request& req, httplib::Response& res) {
    if (!origin_ok(req, res, true)) return;
    int wait = 0;
    if (!logins_.allow(client_address(req), wait)) {
      res.set_header("Retry-After", std::to_string(wait));
      return refuse(res, 429, "te veel pogingen; probeer het over " + std::to_string(wait) + " s opnieuw");
    }
    const auto body = json_body(req, res);
    if (!body) return;
    const std::optional<std::string> hash = store_.setting("teacher_password_hash");
    const std::string password = text_field(*body, "password");
    // No password set, an empty one, one over 1024 bytes and a wrong one all get the same answer,
    // so it does not tell which it was. The tests run from left to right, so the hash is computed
    // only for a password of acceptable length.
    if (!hash || password.empty() || password.size() > 1024 || !password_matches(*hash, password))
      return refuse(res, 401, "wachtwoord onjuist");
    const std::string token = random_hex(32);
    store_.add_login(digest_hex(token), unix_now() + kLoginSeconds);
    res.set_header("Set-Cookie", std::string(kCookie) + "=" + token + "; Path=/; HttpOnly; SameSite=Strict; Max-Age=" +
                                     std::to_string(kLoginSeconds) + (secure_request(req) ? "; Secure" : ""));
    answer(res, 200, Json::object());
  }

  void new_class(const httplib::Request& req, httplib::Response& res) {
    if (!origin_ok(req, res, true) || !teacher_or_refuse(req, res)) return;
    const auto body = json_body(req, res);
    if (!body) return;
    // Titles go through the same check as student names, with a byte limit of their own on top.
    const NameCheck title = check_student_name(text_field(*body, "title"));
    if (!title.error.empty() || title.name.size() > kMaxTitle)
      return refuse(res, 400, "titel: " + (title.error.empty() ? std::string("te lang") : title.error));
    const std::string lesson = text_field(*body, "lesson");
    if (!lesson_known(lesson)) return refuse(res, 400, "onbekende les");
    ClassRecord record;
    record.title = title.name;
    record.lesson = lesson;
    record.created_at = unix_now();
    // create_class refuses a code that cannot be used, and the loop then draws another. After 20
    // tries it gives up with a 500 instead of looping on.
    for (int attempt = 0; attempt < 20; ++attempt) {
      record.code = random_class_code();
      if (store_.create_class(record)) return answer(res, 201, class_json(*store_.class_by_code(record.code)));
    }
    refuse(res, 500, "geen vrije klascode gevonden");
  }

  // Both fields are optional. An unknown lesson returns before "open" is looked at, so such a
  // request changes nothing. An "open" that is not a boolean is ignored. The answer is read from
  // the store after the changes.
  void change_class(const httplib::Request& req, httplib::Response& res) {
    if (!origin_ok(req, res, true) || !teacher_or_refuse(req, res)) return;
    const std::string code = req.matches[1].str();
    const auto body = json_body(req, res);
    if (!body) return;
    if (!store_.class_by_code(code)) return refuse(res, 404, "onbekende klas");
    if (body->contains("lesson")) {
      const std::string lesson = text_field(*body, "lesson");
      if (!lesson_known(lesson)) return refuse(res, 400, "onbekende les");
      store_.set_class_lesson(code, lesson);
    }
    if (body->contains("open") && (*body)["open"].is_boolean())
      store_.set_class_open(code, (*body)["open"].get<bool>(), unix_now());
    answer(res, 200, class_json(*store_.class_by_code(code)));
  }

  const ServerOptions& options_;
  Store& store_;
  // Members are destroyed in reverse order, so server_ and its handlers go before the pool,
  // limiters and maps those handlers use. Keep server_ declared after them.
  ReplayPool pool_;
  RateLimiter joins_;
  RateLimiter logins_;
  std::map<std::string, SiteFile> site_;
  std::string student_page_;
  std::vector<std::string> lessons_;
  std::unique_ptr<httplib::Server> server_;
  // Stays -1 until the library creates the socket inside bind_to_port; bind() tests for that.
  int listen_socket_ = -1;
  std::mutex tokens_mutex_;
  std::map<std::string, std::string> token_digests_;  // session id -> its token's digest
};

httplib::Server* running_server = nullptr;

void stop_on_signal(int) {
  if (running_server != nullptr) running_server->stop();
}

}  // namespace

// Runs the server until it is stopped. Returns 1 when setup, binding or listening fails and 0
// after a normal stop. Exceptions from loading the site or the lessons pass on to the caller.
int serve_class(const ServerOptions& options, Store& store, const std::string& worker_program) {
  ClassServer server(options, store, worker_program);
  if (!server.setup()) return 1;
  if (!server.bind(options.bind, options.port)) {
    std::cerr << "vonar-server: cannot listen on " << options.bind << " port " << options.port
              << " (in use, or not allowed)\n";
    return 1;
  }
  // Set before the signal handlers and the housekeeping thread exist: the handler does nothing
  // while this is null, and the thread's loop would end at once.
  running_server = server.server();
  struct sigaction action {};
  action.sa_handler = stop_on_signal;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  // Old classes go first, so catch_up() does not ask for reports of sessions about to be deleted.
  // The socket already listens at this point, so connections made meanwhile wait in its queue.
  server.forget_old_classes();
  server.catch_up();
  // Sleeps one second at a time so that a stop is noticed within about a second. The cleaning runs
  // when minute is 59, 119 and so on, after that minute's sleep, thus first one hour after the
  // start.
  std::thread housekeeping([&server] {
    for (int minute = 0; running_server != nullptr; ++minute) {
      for (int i = 0; i < 60 && running_server != nullptr; ++i) std::this_thread::sleep_for(std::chrono::seconds(1));
      if (minute % 60 == 59) server.forget_old_classes();
    }
  });
  const std::string scheme = options.tls_cert.empty() ? "http" : "https";
  char hostname[256] = "localhost";
  // One byte is held back because gethostname need not end a truncated name with a zero; the
  // initializer has already filled the rest of the array with zeros.
  gethostname(hostname, sizeof hostname - 1);
  // A wildcard bind address cannot be opened in a browser, so the printed links use the machine's
  // name instead.
  const std::string host = options.bind == "0.0.0.0" || options.bind == "::" ? hostname : options.bind;
  std::cout << "vonar-server: listening on " << scheme << "://" << options.bind << ":" << options.port << "/\n"
            << "  students open " << scheme << "://" << host << ":" << options.port << "/\n"
            << "  the teacher opens " << scheme << "://" << host << ":" << options.port << "/docent"
            << std::endl;
  // Blocks here, answering requests, until stop() is called or listening fails.
  const bool ok = server.server()->listen_after_bind();
  // Clearing the pointer ends the housekeeping loop, so it must come before join(), which would
  // otherwise wait forever. The join must come before the return, because the thread uses the
  // local server by reference.
  running_server = nullptr;
  housekeeping.join();
  return ok ? 0 : 1;
}

}  // namespace vonar
