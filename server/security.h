// What keeps the class server's doors: the teacher's password kept only as
// an Argon2id hash (libsodium), random tokens and their digests, the rules
// for a student's name, the same-origin check of state-changing requests
// and the rate limit of joins and logins.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace vonar {

// Throws std::runtime_error when libsodium cannot start.
void start_crypto();

// An Argon2id hash of the password in libsodium's string form.
std::string hash_password(std::string_view password);
bool password_matches(const std::string& hash, std::string_view password);

// `bytes` random bytes as lower-case hex.
std::string random_hex(std::size_t bytes);
// A password a teacher can type: 20 letters and digits in groups of five.
std::string random_password();
// A class code: six capitals and digits without look-alikes (no 0 O 1 I).
std::string random_class_code();
// SHA-256 of `text` as lower-case hex: tokens are stored only as this.
std::string digest_hex(std::string_view text);
bool same_secret(std::string_view a, std::string_view b);

// The name as stored (trimmed), or the reason it is refused: empty, longer
// than kMaxNameCharacters, not UTF-8, control characters, or the invisible
// marks that turn text around or hide it (bidirectional overrides and
// isolates, zero-width characters).
inline constexpr std::size_t kMaxNameCharacters = 60;
struct NameCheck {
  std::string name;
  std::string error;
};
NameCheck check_student_name(std::string_view raw);

// True when a state-changing request may go on: its Origin (or, without
// one, its Referer) names this server (the Host it was sent to, or the
// public origin the server was given). `required` refuses a request that
// names neither (the teacher's requests, which a cookie authorises).
bool same_origin(std::string_view origin, std::string_view referer, std::string_view host,
                 std::string_view public_origin, bool required);

// A token bucket per client address: `per_minute` requests a minute, as a
// burst of as many.
class RateLimiter {
 public:
  explicit RateLimiter(double per_minute) : per_minute_(per_minute) {}
  // True when the address may go on; otherwise the seconds to wait.
  bool allow(const std::string& address, int& retry_after_seconds);

 private:
  struct Bucket {
    double tokens;
    std::chrono::steady_clock::time_point at;
  };
  double per_minute_;
  std::mutex mutex_;
  std::map<std::string, Bucket> buckets_;
};

}  // namespace vonar
