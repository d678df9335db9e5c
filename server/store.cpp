// The rule by which the class server's stores take a session's chunks, the
// same for SQLite and PostgreSQL.
#include "server/store.h"

namespace vonar {

// Sorts a chunk by its number against the session's last one, then by the session's end and
// limits; the first test that applies decides, and each refusal carries the number expected next.
std::optional<ChunkResult> chunk_not_to_store(
    const NewChunk& chunk, const ChunkLimits& limits, const SessionProgress& session,
    const std::function<std::optional<std::string>(int seq)>& stored_digest) {
  const int next = session.last_seq + 1;
  // Tested before the session's end, so a chunk sent again after finishing can still be answered
  // as repeated.
  if (chunk.seq <= session.last_seq) {
    const std::optional<std::string> digest = stored_digest(chunk.seq);
    if (digest && *digest == chunk.digest) return ChunkResult{ChunkOutcome::repeated, next};
    return ChunkResult{ChunkOutcome::conflict, next};
  }
  if (chunk.seq > next) return ChunkResult{ChunkOutcome::out_of_order, next};
  if (session.finished) return ChunkResult{ChunkOutcome::ended, next};
  // Only the next chunk in order gets here, and a total exactly at a limit passes: with max_chunks
  // 3, chunk 3 is taken and chunk 4 refused.
  if (static_cast<std::uint64_t>(session.idle_points) + chunk.idle_points > limits.max_idle_points ||
      session.bytes + static_cast<std::int64_t>(chunk.data.size()) > limits.max_bytes ||
      chunk.seq > limits.max_chunks)
    return ChunkResult{ChunkOutcome::too_long, next};
  return std::nullopt;
}

}  // namespace vonar
