/*
 * Puts a file on disk through a caller's callback and turns failures into one line of text.
 * write_file_whole first finds out what the path leads to, then either writes straight into a
 * device or pipe, or fills a temporary file and renames it. Both routes go through
 * write_and_close, which boils the stream's life down to one error number.
 */
#include "app/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/headless/key_script.h"

namespace vonar {

namespace {

std::string failure(const std::string& path, int error) {
  return "cannot write " + quote_file_name(path) + ": " +
         (error != 0 ? std::strerror(error) : "write failed");
}

// Writes and closes `file`; the error number of the first failure, or 0.
int write_and_close(std::FILE* file, const std::function<bool(std::FILE*)>& write) {
  // The callback only says true or false, so errno is cleared first: a number left by some earlier
  // call would otherwise be reported as the cause. If it is still 0 after a failure, EIO stands
  // in.
  errno = 0;
  bool written = write(file);
  int error = written ? 0 : (errno != 0 ? errno : EIO);
  // Buffered bytes may reach the disk only here, so a full disk can show up after the callback has
  // reported success. An error already found is kept.
  if (std::fflush(file) != 0 || std::ferror(file)) {
    written = false;
    if (error == 0) error = errno != 0 ? errno : EIO;
  }
  if (std::fclose(file) != 0 && written) error = errno != 0 ? errno : EIO;
  return error;
}

}  // namespace

std::string quote_file_name(const std::string& path) { return quote_token(path, 200); }

std::string write_file_whole(const std::string& given_path,
                             const std::function<bool(std::FILE*)>& write) {
  // A symbolic link keeps pointing where it did: the file it names is replaced.
  std::string path = given_path;
  struct stat link {};
  if (lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
    if (char* resolved = realpath(path.c_str(), nullptr)) {
      path = resolved;
      std::free(resolved);
    }
  }
  // Zeroed, because the mode is read again further down: when stat fails for a new file, st_mode
  // stays 0 and S_ISREG is false.
  struct stat target {};
  if (stat(path.c_str(), &target) == 0 && !S_ISREG(target.st_mode)) {
    if (S_ISDIR(target.st_mode)) return failure(given_path, EISDIR);
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return failure(given_path, errno);
    const int error = write_and_close(file, write);
    return error == 0 ? std::string() : failure(given_path, error);
  }

  const std::size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  std::string temporary = (slash == std::string::npos ? std::string() : folder) + "." + base +
                          ".XXXXXX";
  // mkstemp replaces the X's in place, so it needs a writable buffer with its own terminator.
  std::vector<char> name(temporary.begin(), temporary.end());
  name.push_back('\0');
  const int fd = mkstemp(name.data());
  if (fd < 0) return failure(given_path, errno);
  temporary = name.data();
  // mkstemp makes the file private; give it the mode a new file gets.
  const mode_t mask = umask(0);
  // The mask can only be read by setting it, so it is put back at once. With mask 022 a new file
  // gets 0666 & ~022 = 0644.
  umask(mask);
  fchmod(fd, (S_ISREG(target.st_mode) ? target.st_mode & 07777 : 0666) & ~mask);
  std::FILE* file = fdopen(fd, "wb");
  if (file == nullptr) {
    const int error = errno;
    // Without a stream nothing else closes the descriptor; once fdopen succeeds, the fclose in
    // write_and_close does.
    close(fd);
    unlink(temporary.c_str());
    return failure(given_path, error);
  }
  int error = write_and_close(file, write);
  if (error == 0 && std::rename(temporary.c_str(), path.c_str()) != 0) error = errno;
  if (error != 0) {
    unlink(temporary.c_str());
    return failure(given_path, error);
  }
  return {};
}

}  // namespace vonar
