// vonar-server: the class server. Students open its address in a browser,
// give their name and the class code and play; their recordings stream in
// as they play and are replayed here into reports; the teacher watches the
// class live at /docent.
//
//   vonar-server [--port N] [--database URL] [--teacher-password-file FILE] ...
//   vonar-server --database URL --delete-class CODE
//
// The same program, started by the server as "vonar-server --replay-worker",
// is the replay worker of one session (server/session_report.h).
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>

#include "server/class_server.h"
#include "server/security.h"
#include "server/server_options.h"
#include "server/session_report.h"
#include "server/store.h"

namespace {

namespace fs = std::filesystem;

int replay_worker(int argc, char** argv) {
  vonar::ReplayLimits limits;
  bool trace = false;
  for (int i = 2; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--trace") {
      trace = true;
    } else if (arg == "--max-idle-points" && i + 1 < argc) {
      limits.max_idle_points = std::stoull(argv[++i]);
    } else if (arg == "--cpu-seconds" && i + 1 < argc) {
      limits.cpu_seconds = static_cast<unsigned>(std::stoul(argv[++i]));
    } else {
      std::cerr << "vonar-server --replay-worker: unknown argument " << arg << "\n";
      return 2;
    }
  }
  return vonar::run_replay_worker(trace, limits);
}

// The first of the folders that holds `marker`, or "".
std::string first_with(const std::vector<fs::path>& folders, const std::string& marker) {
  for (const fs::path& folder : folders) {
    std::error_code error;
    if (fs::exists(folder / marker, error)) return fs::weakly_canonical(folder, error).string();
  }
  return "";
}

// The teacher's password: the first line of the file, or a new random one
// printed now. Only its Argon2id hash is kept, in the store, so that every
// server process on one database knows it.
bool set_teacher_password(const vonar::ServerOptions& options, vonar::Store& store) {
  std::string password;
  if (!options.teacher_password_file.empty()) {
    std::ifstream in(options.teacher_password_file);
    if (!in || !std::getline(in, password)) {
      std::cerr << "vonar-server: cannot read the password file " << options.teacher_password_file << "\n";
      return false;
    }
    while (!password.empty() && (password.back() == '\r' || password.back() == ' ')) password.pop_back();
    if (password.size() < 8) {
      std::cerr << "vonar-server: the teacher's password in " << options.teacher_password_file
                << " is shorter than 8 characters\n";
      return false;
    }
  } else {
    password = vonar::random_password();
    std::cout << "vonar-server: the teacher's password for this run: " << password << std::endl;
  }
  store.set_setting("teacher_password_hash", vonar::hash_password(password));
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && std::string_view(argv[1]) == "--replay-worker") return replay_worker(argc, argv);
  signal(SIGPIPE, SIG_IGN);
  vonar::ServerOptions options;
  const vonar::CommandLineResult parsed = vonar::parse_server_command_line(argc, argv, options, std::cout, std::cerr);
  if (parsed.outcome != vonar::CommandLineOutcome::run) return parsed.exit_status;

  try {
    vonar::start_crypto();
    std::unique_ptr<vonar::Store> store = vonar::open_store(options.database);
    // A store that cannot be written now (a read-only or full disk, the
    // database server restarting) is said, and the server starts anyway:
    // its requests are answered "try again" until the store is back.
    bool store_ready = true;
    try {
      store->migrate();
    } catch (const vonar::StoreUnavailable& error) {
      std::cerr << "vonar-server: " << error.what() << "; serving anyway, every change waits for it\n";
      store_ready = false;
    }
    if (!options.delete_class.empty()) {
      if (!store->delete_class(options.delete_class)) {
        std::cerr << "vonar-server: no class " << options.delete_class << " in " << options.database << "\n";
        return 1;
      }
      std::cout << "vonar-server: deleted class " << options.delete_class
                << " with its sessions, recordings and reports\n";
      return 0;
    }

    const fs::path program = fs::read_symlink("/proc/self/exe");
    const fs::path here = program.parent_path();
    if (options.site_dir.empty())
      options.site_dir = first_with({here / "../build-web/site", "build-web/site", VONAR_DATA_DIR "/site"}, "vonar.js");
    if (options.site_dir.empty()) {
      std::cerr << "vonar-server: the browser build is not found (scripts/build-web makes it; "
                   "--site DIR names it)\n";
      return 2;
    }
    if (options.lessons_dir.empty())
      options.lessons_dir = first_with({here / "../examples", "examples", VONAR_DATA_DIR}, "lesson_on_grid_50kw.txt");
    try {
      if (store_ready && !set_teacher_password(options, *store)) return 2;
    } catch (const vonar::StoreUnavailable& error) {
      std::cerr << "vonar-server: the teacher's password is not changed: " << error.what() << "\n";
    }
    return vonar::serve_class(options, *store, program.string());
  } catch (const std::exception& error) {
    std::cerr << "vonar-server: " << error.what() << "\n";
    return 1;
  }
}
