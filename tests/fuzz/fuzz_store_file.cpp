// The settings store file as it is found on disk: read, changed and written back.
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "fuzz_support.h"
#include "shell/store_file.h"

using namespace orvyn;

namespace {

const std::filesystem::path& scratch() {
  static const std::filesystem::path dir = [] {
    std::string tmpl = (std::filesystem::temp_directory_path() / "orvyn-fuzz-XXXXXX").string();
    return std::filesystem::path(mkdtemp(tmpl.data()));
  }();
  return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view in = fuzz::text(data, size);
  if (auto parsed = shell::parse_store_text(in)) {
    ORVYN_FUZZ_CHECK(parsed->is_object());
    auto again = shell::parse_store_text(parsed->dump(2));  // what a save writes reads back
    ORVYN_FUZZ_CHECK(again && *again == *parsed);
  }

  const auto file = scratch() / "settings.json";
  std::error_code ec;
  std::filesystem::remove(scratch() / "settings.json.corrupt", ec);
  {
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ORVYN_FUZZ_CHECK(fd >= 0);
    ORVYN_FUZZ_CHECK(::write(fd, in.data(), in.size()) == static_cast<ssize_t>(in.size()));
    ::close(fd);
  }
  shell::StoreFile store(file);
  ORVYN_FUZZ_CHECK(store.ready().ok());
  const std::size_t before = store.length();
  ORVYN_FUZZ_CHECK(store.set("appLastInstallId", "macos-1").ok());
  shell::StoreFile reread(file);
  ORVYN_FUZZ_CHECK(reread.get("appLastInstallId") == shell::Json("macos-1"));
  ORVYN_FUZZ_CHECK(reread.length() >= before && reread.length() <= before + 1);
  return 0;
}
