// The command line of vonar-server, from the shared option table of the
// programs (app/command_line.h).
//
//   vonar-server [--port N] [--bind ADDRESS] [--database URL]
//                [--teacher-password-file FILE] [...]
//   vonar-server --database URL --delete-class CODE
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>

#include "app/command_line.h"

namespace vonar {

struct ServerOptions {
  int port = 8080;
  std::string bind = "0.0.0.0";
  std::string database = "vonar-class.sqlite";
  std::string teacher_password_file;
  std::string site_dir;     // the browser build; found beside the program when empty
  std::string lessons_dir;  // the example lessons; likewise
  std::string public_origin;  // https://host as the students' browsers see it, behind a proxy
  std::string tls_cert;
  std::string tls_key;
  bool trust_proxy = false;   // client address and scheme from X-Forwarded-For/-Proto
  double session_hours = 4;   // the longest a recording may run
  int keep_days = 30;         // closed classes are deleted after this; 0 keeps them
  int join_limit = 120;       // joins a minute from one address
  int threads = 64;
  std::size_t max_chunk_bytes = 64 * 1024;
  std::string delete_class;   // delete this class and exit
};

// Reads the command line into `options`; the outcome says whether to run.
CommandLineResult parse_server_command_line(int argc, const char* const* argv, ServerOptions& options,
                                            std::ostream& out, std::ostream& err);

}  // namespace vonar
