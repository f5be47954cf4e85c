/*
 * Writes one XML file per requested profile into a directory that is created on demand. The names
 * are checked before the disk is touched, then the directory is made, and each document is built
 * completely in memory before its file is opened, so a document that cannot be built does not
 * truncate an existing file. Operating system failures come back as texts made from errno, which
 * is why errno is read before another call can change it.
 */
#include "cimconvert/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "cimconvert/escape.hpp"
#include "cimdecoder/descriptors.hpp"

namespace cimconvert {
namespace {

std::string os_error(int err) { return std::string(std::strerror(err)) + " (os error " + std::to_string(err) + ")"; }

bool is_directory(const std::string& path) {
  // stat follows symbolic links, so a link to a directory counts as one.
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The parent of a path ("a/b/" -> "a"), empty when it has none.
std::string parent_of(const std::string& path) {
  // For "a/b/" end is 2, slash is 1 and keep is 0, giving "a". For "/a" nothing but slashes
  // precedes the name, giving "/". A bare "a" or "/" has no parent.
  std::size_t end = path.find_last_not_of('/');
  if (end == std::string::npos) return {};
  std::size_t slash = path.rfind('/', end);
  if (slash == std::string::npos) return {};
  std::size_t keep = path.find_last_not_of('/', slash);
  return keep == std::string::npos ? std::string("/") : path.substr(0, keep + 1);
}

// 0 or the errno of the failure.
int make_dirs(const std::string& dir) {
  // Tries the full path first and climbs only on ENOENT. With only "x" present, "x/y/z" fails, the
  // recursion makes "x/y", and the second mkdir below succeeds.
  if (::mkdir(dir.c_str(), 0777) == 0) return 0;
  int err = errno;
  if (err == EEXIST) return is_directory(dir) ? 0 : EEXIST;
  if (err != ENOENT) return err;
  std::string parent = parent_of(dir);
  // Ends the recursion when there is nothing left to climb to.
  if (parent.empty() || parent == dir) return ENOENT;
  if (int e = make_dirs(parent)) return e;
  if (::mkdir(dir.c_str(), 0777) == 0) return 0;
  err = errno;
  // Another process may have made the directory between the two attempts; that counts as success.
  if (err == EEXIST && is_directory(dir)) return 0;
  return err;
}

}  // namespace

// Reports the first refused entry. A separator would lead to another directory, and a NUL would
// end the path early once it is passed as a C string. Duplicates are accepted: the later one
// rewrites the same file.
std::optional<std::string> refused_profile_name(const std::vector<std::string>& profiles) {
  for (const auto& p : profiles) {
    const char* why = nullptr;
    if (p.empty()) why = "it is empty";
    else if (p == "." || p == "..") why = "it names a directory";
    else if (p.find('/') != std::string::npos) why = "it holds a path separator";
    else if (p.find('\0') != std::string::npos) why = "it holds a NUL character";
    if (why != nullptr)
      return "profile entry \"" + printable(p) + "\" cannot name a file: " + why;
  }
  return std::nullopt;
}

std::optional<std::string> create_directories(const std::string& dir) {
  if (dir.empty()) return os_error(ENOENT);
  if (int err = make_dirs(dir)) return os_error(err);
  return std::nullopt;
}

std::optional<std::string> write_text_file(const std::string& path, std::string_view text) {
  // Counted with the files the decoders hold: theirs may wait for this one.
  const cimdecoder::HeldOpen opened = cimdecoder::open_held(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (opened.fd < 0) return os_error(opened.error);
  const int fd = opened.fd;
  const char* p = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      // Interrupted before any byte was written: p and left still hold, so the same write is
      // repeated.
      if (errno == EINTR) continue;
      int err = errno;
      cimdecoder::close_held(fd);
      return os_error(err);
    }
    // write may take fewer bytes than asked; the loop goes on with the rest.
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  // A delayed write error (full disk, network file system) surfaces here.
  if (cimdecoder::close_held(fd) != 0) return os_error(errno);
  return std::nullopt;
}

cimdecoder::Result<std::monostate> write_profile_files(const cimdecoder::CimDataset& dataset, const std::string& dir,
                                                       const std::vector<std::string>& profiles) {
  using Out = cimdecoder::Result<std::monostate>;
  if (auto refused = refused_profile_name(profiles)) return Out::failure(*refused);
  if (auto err = create_directories(dir)) return Out::failure(*err);
  const std::string joined = dir.ends_with('/') ? dir : dir + "/";
  for (const auto& profile : profiles) {
    auto doc = dataset_to_xml_for_profile(dataset, profile);
    if (!doc) return Out::failure(doc.error());
    if (auto err = write_text_file(joined + profile + ".xml", doc.value())) return Out::failure(*err);
  }
  return std::monostate{};
}

}  // namespace cimconvert
