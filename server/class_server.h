// The class server's HTTP side: the student's page (the browser build with
// the class's script added), the teacher's page, and their JSON API. What
// a request changes goes to the store before it is answered; the replay
// pool turns stored chunks into reports.
//
// The chunk protocol: a student's recording goes up in chunks numbered
// 1, 2, 3, ..., each the bytes the page's recording grew by, cut between
// two tokens:
//   POST /api/sessions/ID/chunks/SEQ   Authorization: Bearer TOKEN
// 200 {"stored": SEQ, "next": SEQ+1} once the chunk is stored (also for a
// repeat of a stored chunk with the same bytes, with "repeated": true);
// 409 {"next": N} when chunk N is expected (out of order, or other bytes
// under a stored number); 413 too large; 422 not a key script, or past the
// session's bounds; 401/403/404 a missing, wrong or unknown token or
// session; 503 the store cannot store now (try again: nothing is lost).
#pragma once

#include <memory>
#include <string>

#include "server/server_options.h"

namespace vonar {

class Store;

// Serves until stopped by SIGINT or SIGTERM. Returns the exit status.
int serve_class(const ServerOptions& options, Store& store, const std::string& worker_program);

}  // namespace vonar
