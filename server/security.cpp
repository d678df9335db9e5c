// Password hashes, tokens, names, origins and rate limits.
#include "server/security.h"

#include <sodium.h>

#include <stdexcept>

namespace vonar {

// Provides the server's password hashing, random secrets, name checks, origin checks and rate
// limits. It must run before the functions that use libsodium, which need the library started. The
// random strings share one unbiased picker, a student name passes through a strict UTF-8 decoder
// before it is accepted, and the limiter keeps a token bucket per address under its own mutex.
void start_crypto() {
  if (sodium_init() < 0) throw std::runtime_error("libsodium cannot start");
}

// The result is a text that holds the salt and the limits used, so password_matches needs nothing
// else, and hashing the same password twice gives different texts.
std::string hash_password(std::string_view password) {
  char hash[crypto_pwhash_STRBYTES];
  // Argon2id with libsodium's interactive limits (64 MiB, a few tenths of a
  // second), the library's own recommendation for a login.
  if (crypto_pwhash_str_alg(hash, password.data(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                            crypto_pwhash_MEMLIMIT_INTERACTIVE, crypto_pwhash_ALG_ARGON2ID13) != 0)
    throw std::runtime_error("not enough memory to hash the password");
  return hash;
}

bool password_matches(const std::string& hash, std::string_view password) {
  return crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) == 0;
}

std::string random_hex(std::size_t bytes) {
  std::string raw(bytes, '\0');
  randombytes_buf(raw.data(), raw.size());
  // One byte more than the digits, because sodium_bin2hex writes a closing NUL, which is then
  // removed.
  std::string hex(bytes * 2 + 1, '\0');
  sodium_bin2hex(hex.data(), hex.size(), reinterpret_cast<const unsigned char*>(raw.data()), raw.size());
  hex.pop_back();
  return hex;
}

namespace {
// randombytes_uniform gives each character the same chance, which a plain remainder would not for
// every alphabet size.
std::string random_from(std::string_view alphabet, std::size_t length) {
  std::string out;
  for (std::size_t i = 0; i < length; ++i)
    out += alphabet[randombytes_uniform(static_cast<std::uint32_t>(alphabet.size()))];
  return out;
}
}  // namespace

std::string random_password() {
  std::string out;
  for (int group = 0; group < 4; ++group) {
    if (group > 0) out += '-';
    out += random_from("abcdefghijkmnopqrstuvwxyz23456789", 5);
  }
  return out;
}

// Leaves out I, O, 0 and 1, which are easily confused. Codes can repeat, and the classes table
// requires them to be unique.
std::string random_class_code() { return random_from("ABCDEFGHJKLMNPQRSTUVWXYZ23456789", 6); }

std::string digest_hex(std::string_view text) {
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(text.data()), text.size());
  char hex[crypto_hash_sha256_BYTES * 2 + 1];
  sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
  return hex;
}

// The time taken does not show how many leading bytes agree; only a difference in length returns
// early.
bool same_secret(std::string_view a, std::string_view b) {
  return a.size() == b.size() && sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

namespace {

// The next code point of UTF-8 text, or -1 for a malformed sequence.
long next_code_point(std::string_view text, std::size_t& at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char first = byte(at);
  int length = 0;
  long value = 0;
  if (first < 0x80) {
    ++at;
    return first;
  } else if ((first & 0xe0) == 0xc0) {
    length = 2;
    value = first & 0x1f;
  } else if ((first & 0xf0) == 0xe0) {
    length = 3;
    value = first & 0x0f;
  } else if ((first & 0xf8) == 0xf0) {
    length = 4;
    value = first & 0x07;
  } else {
    return -1;
  }
  if (at + static_cast<std::size_t>(length) > text.size()) return -1;
  for (int i = 1; i < length; ++i) {
    const unsigned char next = byte(at + static_cast<std::size_t>(i));
    if ((next & 0xc0) != 0x80) return -1;
    value = (value << 6) | (next & 0x3f);
  }
  // Refuses a value written in more bytes than it needs. The bytes C0 AF decode to 0x2F, below the
  // 0x80 that two bytes must reach, so they give -1. Surrogates and values past the Unicode range
  // are refused too.
  static constexpr long kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (value < kSmallest[length] || value > 0x10ffff || (value >= 0xd800 && value <= 0xdfff)) return -1;
  at += static_cast<std::size_t>(length);
  return value;
}

bool invisible_mark(long c) {
  return (c >= 0x200b && c <= 0x200f) ||  // zero-width characters, LRM, RLM
         (c >= 0x202a && c <= 0x202e) ||  // embeddings and overrides
         (c >= 0x2066 && c <= 0x2069) ||  // isolates
         c == 0x061c || c == 0xfeff || c == 0x2060 || c == 0x00ad;
}

}  // namespace

NameCheck check_student_name(std::string_view raw) {
  NameCheck check;
  // A code point takes at most four bytes, so a longer text cannot fit and need not be decoded.
  if (raw.size() > kMaxNameCharacters * 4) {
    check.error = "de naam is te lang (ten hoogste " + std::to_string(kMaxNameCharacters) + " tekens)";
    return check;
  }
  std::size_t characters = 0;
  for (std::size_t at = 0; at < raw.size();) {
    const long c = next_code_point(raw, at);
    if (c < 0) {
      check.error = "de naam is geen geldige UTF-8-tekst";
      return check;
    }
    if (c < 0x20 || (c >= 0x7f && c < 0xa0)) {
      check.error = "de naam bevat stuurtekens";
      return check;
    }
    if (invisible_mark(c)) {
      check.error = "de naam bevat onzichtbare tekens die tekst omkeren of verbergen";
      return check;
    }
    ++characters;
  }
  // Only plain spaces are trimmed, and they were counted above, so they use up part of the allowed
  // length.
  const std::size_t first = raw.find_first_not_of(' ');
  if (first == std::string_view::npos) {
    check.error = "vul je naam in";
    return check;
  }
  if (characters > kMaxNameCharacters) {
    check.error = "de naam is te lang (ten hoogste " + std::to_string(kMaxNameCharacters) + " tekens)";
    return check;
  }
  check.name = std::string(raw.substr(first, raw.find_last_not_of(' ') - first + 1));
  return check;
}

namespace {
// The host[:port] of an origin or URL ("https://host:port/path").
std::string_view authority(std::string_view url) {
  const std::size_t scheme = url.find("://");
  if (scheme == std::string_view::npos) return {};
  url.remove_prefix(scheme + 3);
  return url.substr(0, url.find('/'));
}
}  // namespace

bool same_origin(std::string_view origin, std::string_view referer, std::string_view host,
                 std::string_view public_origin, bool required) {
  std::string_view named = origin;
  // Browsers send the word null for an origin they will not name; the referer then has to settle
  // it.
  if (named.empty() || named == "null") named = referer;
  // With neither header the request passes only if no proof is required and the origin was not
  // null.
  if (named.empty()) return !required && origin != "null";
  const std::string_view from = authority(named);
  if (from.empty()) return false;
  if (!public_origin.empty() && from == authority(public_origin)) return true;
  return from == host;
}

bool RateLimiter::allow(const std::string& address, int& retry_after_seconds) {
  const auto now = std::chrono::steady_clock::now();
  std::lock_guard lock(mutex_);
  if (buckets_.size() > 100000) buckets_.clear();  // an attack on memory forgets all
  auto [it, fresh] = buckets_.try_emplace(address, Bucket{per_minute_, now});
  Bucket& b = it->second;
  const double elapsed = std::chrono::duration<double>(now - b.at).count();
  // Refills by the time passed, up to one minute's worth. At 30 a minute, 4 seconds add 2 tokens.
  b.tokens = std::min(per_minute_, b.tokens + elapsed * per_minute_ / 60.0);
  b.at = now;
  if (b.tokens >= 1.0) {
    b.tokens -= 1.0;
    return true;
  }
  // With 0.25 tokens at 30 a minute the wait is 1.5 seconds, cut to 1 and raised to 2, so the
  // caller is not told to come back too early.
  retry_after_seconds = static_cast<int>((1.0 - b.tokens) * 60.0 / per_minute_) + 1;
  return false;
}

}  // namespace vonar
