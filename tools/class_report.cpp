// The class report: the recordings found, replayed by the pool, their rows
// in the order of their names, and the table written whole.
#include "tools/class_report.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <map>
#include <set>
#include <utility>

#include "app/output_file.h"
#include "tools/class_csv.h"
#include "tools/report_text.h"

namespace vonar {

namespace {

// Sub-folders deeper than this are not searched (a loop of links ends
// much sooner: each folder is searched once).
constexpr int kMaxDepth = 32;
// A report read by --combine may be at most this long.
constexpr std::size_t kMaxReportBytes = std::size_t{256} << 20;

void say(const std::string& line) { std::fprintf(stderr, "vonar-report: %s\n", line.c_str()); }

// Adds a slash only where one is needed: "a" and "x.txt" give "a/x.txt", and so does "a/". An
// empty folder gives the name alone.
std::string joined(const std::string& folder, const char* name) {
  return folder.empty() || folder.back() == '/' ? folder + name : folder + "/" + name;
}

// One name met during the search. Device and inode tell whether two paths lead to the same file;
// find_files compares them only for entries whose error is empty, so entries that leave them 0 are
// not taken for one another.
struct Found {
  std::string path;
  std::string error;
  dev_t device = 0;
  ino_t inode = 0;
  bool link = false;  // reached through a symbolic link of its own name
};

// lstat looks at the name itself where stat would follow it. Only the last part of the path
// counts: a plain file inside a linked folder is not a link here.
bool is_link(const std::string& path) {
  struct stat info {};
  return lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

// The state of one find_files call. The set of folders is shared by all arguments, so a folder
// named twice, or named along with its parent, is read once.
struct Search {
  std::string_view suffix;
  std::set<std::pair<dev_t, ino_t>> folders;
  std::vector<Found> found;

  void folder(const std::string& path, const struct stat& info, int depth) {
    // Entered in the set before its contents are read, so a link below that leads back here ends
    // at this line instead of recursing.
    if (!folders.insert({info.st_dev, info.st_ino}).second) return;
    if (depth > kMaxDepth) return;
    std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(path.c_str()), closedir);
    if (!dir) {
      // A folder that cannot be opened becomes an entry with an error, and so a row of the table,
      // while the search goes on with the others.
      found.push_back({path, std::string("cannot read the folder: ") + std::strerror(errno)});
      return;
    }
    std::vector<std::string> names;
    while (const dirent* entry = readdir(dir.get())) {
      if (entry->d_name[0] == '.') continue;  // ".", "..", hidden and temporary files
      names.emplace_back(entry->d_name);
    }
    // readdir promises no order. Since the first path to reach a folder is the one its files are
    // listed under, sorting makes that choice the same on every run.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
      const std::string entry = joined(path, name.c_str());
      const bool wanted = ends_with_in_any_case(name, suffix);
      struct stat target {};
      // stat follows links, so a broken link fails here. It is reported only when its name has the
      // suffix; other names are passed over silently.
      if (stat(entry.c_str(), &target) != 0) {
        if (wanted) found.push_back({entry, std::string("cannot read it: ") + std::strerror(errno)});
        continue;
      }
      // The suffix is not asked of folders: one called "x.txt" is searched like the rest.
      if (S_ISDIR(target.st_mode)) {
        folder(entry, target, depth + 1);
      } else if (wanted) {
        found.push_back({entry, S_ISREG(target.st_mode) ? "" : "not a regular file", target.st_dev,
                         target.st_ino, is_link(entry)});
      }
    }
  }
};

// The text counts only when `error` is still empty afterwards: a read that fails midway returns
// what it had so far with the error set.
std::string read_whole(const std::string& path, std::string& error) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), std::fclose);
  if (!file) {
    error = std::string("cannot read it: ") + std::strerror(errno);
    return {};
  }
  std::string text;
  char block[1 << 16];
  std::size_t n = 0;
  while ((n = std::fread(block, 1, sizeof block, file.get())) > 0) {
    text.append(block, n);
    // Tested after each block, so a file far over the limit is given up after at most one block
    // too many.
    if (text.size() > kMaxReportBytes) {
      error = "longer than a report can be";
      return {};
    }
  }
  // fread returns 0 at the end of the file and on a failure alike; ferror tells them apart.
  if (std::ferror(file.get())) error = std::string("cannot read it: ") + std::strerror(errno);
  return text;
}

// A report with only what the header said, for a recording whose replay
// failed: its row still names the student.
nlohmann::json header_only(const nlohmann::json& recording) {
  // nullptr becomes a JSON null, which run_class_report tests for. The format below has to be 2,
  // since class_row takes no cells from a report of another format.
  if (!recording.is_object()) return nullptr;
  return nlohmann::json{{"format", 2}, {"recording", recording}};
}

bool write_table(const std::string& output, const std::string& table) {
  const auto write = [&table](std::FILE* out) {
    return std::fwrite(table.data(), 1, table.size(), out) == table.size();
  };
  if (output.empty()) {
    // fwrite may only have filled the buffer, so the flush is what brings out a failure such as a
    // full disk while it can still be reported.
    if (!write(stdout) || std::fflush(stdout) != 0) {
      say(std::string("cannot write to standard output: ") + std::strerror(errno));
      return false;
    }
    return true;
  }
  const std::string failure = write_file_whole(output, write);
  if (!failure.empty()) say(failure);
  return failure.empty();
}

}  // namespace

// Failures come in two kinds: a bad argument sets `error` and ends the search, while a bad file
// found in a folder keeps its own error in its entry. `error` is not cleared here, so the caller
// passes an empty string.
std::vector<FoundFile> find_files(const std::vector<std::string>& arguments,
                                  std::string_view suffix, std::string& error) {
  Search search;
  search.suffix = suffix;
  for (const std::string& argument : arguments) {
    struct stat info {};
    if (stat(argument.c_str(), &info) != 0) {
      error = "cannot read " + quote_file_name(argument) + ": " + std::strerror(errno);
      return {};
    }
    if (S_ISDIR(info.st_mode)) {
      search.folder(argument, info, 0);
    } else if (S_ISREG(info.st_mode)) {
      search.found.push_back({argument, "", info.st_dev, info.st_ino, is_link(argument)});
    } else {
      error = quote_file_name(argument) + " is neither a file nor a folder";
      return {};
    }
  }
  std::vector<Found>& found = search.found;
  // Sorted before the merging, so that the "first" name of a file is the first in byte order and
  // not the first argument.
  std::stable_sort(found.begin(), found.end(),
                   [](const Found& a, const Found& b) { return a.path < b.path; });
  // A file reached more than once is listed once: by a name that is not a
  // link, if it has one, else by its first.
  std::map<std::pair<dev_t, ino_t>, std::size_t> files;
  std::vector<Found> kept;
  for (Found& f : found) {
    if (f.error.empty()) {
      const auto [at, added] = files.try_emplace({f.device, f.inode}, kept.size());
      if (!added) {
        // The better name takes over the slot of the link. With a.txt a link to z.txt, and m.txt
        // another file, the slots become z.txt, m.txt, which is why `kept` is sorted again below.
        if (kept[at->second].link && !f.link) kept[at->second] = std::move(f);
        continue;
      }
    }
    kept.push_back(std::move(f));
  }
  std::stable_sort(kept.begin(), kept.end(),
                   [](const Found& a, const Found& b) { return a.path < b.path; });
  std::vector<FoundFile> result;
  for (Found& f : kept) result.push_back({std::move(f.path), std::move(f.error)});
  return result;
}

int run_class_report(const ClassReportOptions& options) {
  const std::string suffix = options.combine ? ".json" : ".txt";
  std::string error;
  const std::vector<FoundFile> files = find_files(options.paths, suffix, error);
  if (!error.empty()) {
    say(error);
    return 2;
  }
  if (files.empty()) {
    say("no " + std::string(options.combine ? "reports (*.json)" : "recordings (*.txt)") +
        " in the folders given");
    return 2;
  }
  // Compared by device and inode, so another spelling of the path or a link is caught too. This
  // has to come before the table is written, which would replace the recording or report.
  if (!options.output.empty()) {
    struct stat out {};
    if (stat(options.output.c_str(), &out) == 0 && S_ISREG(out.st_mode)) {
      for (const FoundFile& f : files) {
        struct stat in {};
        if (stat(f.path.c_str(), &in) == 0 && in.st_dev == out.st_dev && in.st_ino == out.st_ino) {
          say("the output " + quote_file_name(options.output) + " is one of the " +
              (options.combine ? "reports" : "recordings"));
          return 2;
        }
      }
    }
  }

  // Sized in advance so that each row goes to the index of its file, whatever order the replays
  // finish in.
  std::vector<ClassRow> rows(files.size());
  const auto row_of = [&](std::size_t i, const nlohmann::json* report, const std::string& problem) {
    rows[i] = class_row(report, files[i].path, problem);
    if (rows[i].has_error())
      say(quote_file_name(files[i].path) + ": " + std::get<std::string>(rows[i].cells.back()));
  };

  if (options.combine) {
    for (std::size_t i = 0; i < files.size(); ++i) {
      std::string problem = files[i].error;
      nlohmann::json report;
      if (problem.empty()) {
        const std::string text = read_whole(files[i].path, problem);
        if (problem.empty()) {
          // With exceptions turned off, text that does not parse gives a discarded value instead
          // of a throw.
          report = nlohmann::json::parse(text, nullptr, false);
          if (report.is_discarded()) problem = "not a JSON report";
        }
      }
      row_of(i, problem.empty() ? &report : nullptr, problem);
    }
  } else {
    std::vector<ReplayRequest> requests;
    // Leads from a request back to its file, since files with an error are not replayed: if the
    // second of three files is broken, requests 0 and 1 belong to files 0 and 2.
    std::vector<std::size_t> replayed;
    for (std::size_t i = 0; i < files.size(); ++i) {
      if (!files[i].error.empty()) {
        row_of(i, nullptr, files[i].error);
        continue;
      }
      requests.push_back({files[i].path, -1});
      replayed.push_back(i);
    }
    const int jobs = options.jobs > 0 ? options.jobs : available_processors();
    replay_recordings(requests, jobs, options.limits, [&](std::size_t r, ReplayResult&& result) {
      const nlohmann::json partial = header_only(result.recording);
      // The full report if there is one, else the header alone, else nothing. `partial` has to
      // live until row_of returns, as `report` may point to it.
      const nlohmann::json* report = !result.report.is_null() ? &result.report
                                     : !partial.is_null()     ? &partial
                                                              : nullptr;
      row_of(replayed[r], report, result.error);
    });
  }

  std::string table = class_csv_header();
  bool any_error = false;
  for (const ClassRow& row : rows) {
    table += class_csv_line(row);
    any_error = any_error || row.has_error();
  }
  table += class_csv_line(class_summary_row(rows));
  if (!write_table(options.output, table)) return 1;
  // Rows with an error do not hold back the table: it has been written in full by now, and only
  // the status tells of them.
  return any_error ? 1 : 0;
}

}  // namespace vonar
