// The class report (vonar-report class): every recording of a class
// replayed in parallel, one CSV row each from its report, and a summary
// row. Recordings are found in the folders named (their sub-folders and
// symbolic links followed, *.txt in any case) or named one by one; no name
// is ever handed to another program.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "tools/replay_pool.h"

namespace vonar {

struct FoundFile {
  std::string path;
  std::string error;  // found, but it cannot be read as a file (a broken link, a device)
};

// The files `arguments` name: a file as it is (whatever its name), a
// folder searched through for names that end in `suffix` in any case
// (".txt"), its sub-folders and symbolic links followed, hidden names
// (".x") left out, each file once however many ways it is reached, in
// byte order of their paths. An argument that is neither a file nor a
// folder makes `error` say so (and the result is empty).
std::vector<FoundFile> find_files(const std::vector<std::string>& arguments,
                                  std::string_view suffix, std::string& error);

struct ClassReportOptions {
  std::vector<std::string> paths;
  std::string output;  // empty: standard output
  int jobs = 0;        // 0: one a processor
  // The paths are reports made apart (*.json) instead of recordings.
  bool combine = false;
  ReplayLimits limits;
};

// Makes the table; messages go to standard error. Returns the exit
// status: 2 for unreadable input (nothing written), 1 when the table could
// not be written or a row has an error, 0 otherwise.
int run_class_report(const ClassReportOptions& options);

}  // namespace vonar
