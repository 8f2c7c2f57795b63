// Our zip reader extracting a package flat into a folder, as the Java fetch does (every entry under its
// bare name, folders dropped, each file written through a ".part" file and renamed into place).
//   zip_bench ARCHIVE FOLDER
// Exits 0 when every file was written; the script times the whole process against unzip.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "rules/zip_reader.h"

namespace {

class FileSource final : public zip::Source {
 public:
  explicit FileSource(const char* path) : fd_(open(path, O_RDONLY)) {
    if (fd_ < 0) throw zip::Error(std::string("cannot open ") + path + ": " + strerror(errno));
    size_ = static_cast<uint64_t>(lseek(fd_, 0, SEEK_END));
  }
  ~FileSource() override { close(fd_); }
  FileSource(const FileSource&) = delete;
  FileSource& operator=(const FileSource&) = delete;

  uint64_t Size() const override { return size_; }
  void ReadAt(uint64_t offset, void* buf, size_t n) const override {
    auto* out = static_cast<char*>(buf);
    while (n > 0) {
      const ssize_t got = pread(fd_, out, n, static_cast<off_t>(offset));
      if (got <= 0) throw zip::Error("short read from the archive");
      out += got, offset += static_cast<uint64_t>(got), n -= static_cast<size_t>(got);
    }
  }

 private:
  int fd_;
  uint64_t size_ = 0;
};

void WriteAll(int fd, const void* data, size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t put = write(fd, p, size);
    if (put <= 0) throw zip::Error(std::string("write failed: ") + strerror(errno));
    p += put, size -= static_cast<size_t>(put);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: zip_bench ARCHIVE FOLDER\n");
    return 2;
  }
  try {
    FileSource source(argv[1]);
    zip::Archive archive(source);
    for (const zip::Entry& entry : archive.Entries()) {
      if (entry.is_folder) continue;
      const auto bare = zip::SafeBareName(entry.name);
      if (!bare) throw zip::Error("refused name: " + entry.name);
      const std::string target = std::string(argv[2]) + "/" + *bare;
      const std::string part = target + ".part";
      const int fd = open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (fd < 0) throw zip::Error("cannot create " + part);
      archive.Extract(entry, [&](const void* data, size_t size) { WriteAll(fd, data, size); });
      close(fd);
      if (rename(part.c_str(), target.c_str()) != 0) throw zip::Error("cannot rename " + part);
    }
  } catch (const std::exception& e) {
    fprintf(stderr, "zip_bench: %s\n", e.what());
    return 1;
  }
  return 0;
}
