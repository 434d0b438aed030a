#include "passport_http/transfer.h"

#include <memory>
#include <mutex>
#include <string_view>

#include <fmt/core.h>

namespace orvyn::passport_http {
namespace {

struct EasyDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct SlistDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
using Easy = std::unique_ptr<CURL, EasyDeleter>;
using Slist = std::unique_ptr<curl_slist, SlistDeleter>;

struct Exchange {
  CURL* easy = nullptr;
  std::string body;
  std::size_t max_body = 0;
  bool too_large = false;      // the body passed max_body: the transfer was stopped
  bool head_complete = false;  // the final (non-1xx) head has been received
};

std::string size_text(std::size_t bytes) {
  constexpr std::size_t kMiB = std::size_t{1024} * 1024;
  return bytes % kMiB == 0 ? fmt::format("{} MiB", bytes / kMiB) : fmt::format("{} bytes", bytes);
}

size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* ex = static_cast<Exchange*>(user);
  std::string_view line(data, size * count);
  if (line == "\r\n" || line == "\n") {
    long status = 0;
    curl_easy_getinfo(ex->easy, CURLINFO_RESPONSE_CODE, &status);
    ex->head_complete = ex->head_complete || status >= 200;
  }
  return size * count;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* ex = static_cast<Exchange*>(user);
  ex->head_complete = true;
  if (size * count > ex->max_body - ex->body.size()) {
    ex->too_large = true;
    return 0;  // stops the transfer
  }
  ex->body.append(data, size * count);
  return size * count;
}

/// True when one of the lines ("Name: value" or "Name;") is a header of this name.
bool names_header(const std::vector<std::string>& lines, std::string_view name) {
  for (const auto& line : lines) {
    if (line.size() > name.size() && (line[name.size()] == ':' || line[name.size()] == ';') &&
        curl_strnequal(line.c_str(), std::string(name).c_str(), name.size())) {
      return true;
    }
  }
  return false;
}

Slist to_slist(const std::vector<std::string>& lines, std::string* failure) {
  Slist list;
  for (const auto& line : lines) {
    curl_slist* next = curl_slist_append(list.get(), line.c_str());
    if (next == nullptr) {
      *failure = "out of memory";
      return nullptr;
    }
    (void)list.release();
    list.reset(next);
  }
  return list;
}

}  // namespace

void init_curl_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

TransferOutcome perform_transfer(const RelayOptions& options, const TransferRequest& request) {
  init_curl_once();
  TransferOutcome out;
  auto fail = [&out](TransferOutcome::Stage stage, std::string error) {
    out.stage = stage;
    out.error = std::move(error);
    return out;
  };

  Easy easy(curl_easy_init());
  if (!easy) {
    return fail(TransferOutcome::Stage::Build, "failed to create the HTTP client");
  }
  CURL* c = easy.get();
  char errbuf[CURL_ERROR_SIZE] = {};
  Exchange ex;
  ex.easy = c;
  ex.max_body = options.max_body_bytes;

  std::string header_failure;
  Slist headers = to_slist(request.header_lines, &header_failure);
  if (!header_failure.empty()) {
    return fail(TransferOutcome::Stage::Build, header_failure);
  }
  // libcurl would add these on its own for a body; the caller's headers are all that is sent.
  for (std::string_view name : {"Expect", "Content-Type"}) {
    if (!names_header(request.header_lines, name)) {
      curl_slist* next = curl_slist_append(headers.get(), fmt::format("{}:", name).c_str());
      if (next == nullptr) {
        return fail(TransferOutcome::Stage::Build, "out of memory");
      }
      (void)headers.release();
      headers.reset(next);
    }
  }
  Slist connect_to;
  if (request.connect_to) {
    connect_to.reset(curl_slist_append(nullptr, request.connect_to->c_str()));
    if (!connect_to) {
      return fail(TransferOutcome::Stage::Build, "out of memory");
    }
  }

  CURLcode rc = CURLE_OK;
  auto set = [&](CURLoption opt, auto value) {
    if (rc == CURLE_OK) {
      rc = curl_easy_setopt(c, opt, value);
    }
  };
  set(CURLOPT_ERRORBUFFER, errbuf);
  set(CURLOPT_NOSIGNAL, 1L);
  set(CURLOPT_CURLU, request.target->url.get());
  // Only web requests: libcurl would otherwise read file:// and speak a dozen other protocols.
  // The bitmask options: the system libcurl of macOS 11 (7.64.1) predates their text form
  // (CURLOPT_PROTOCOLS_STR, 7.85), and newer ones still take them.
  constexpr long kWebOnly = CURLPROTO_HTTP | CURLPROTO_HTTPS;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  set(CURLOPT_PROTOCOLS, kWebOnly);
  set(CURLOPT_REDIR_PROTOCOLS, kWebOnly);
#pragma GCC diagnostic pop
  set(CURLOPT_FOLLOWLOCATION, 0L);
  // No proxy at all: an empty proxy also overrides http_proxy, https_proxy, all_proxy, ...
  set(CURLOPT_PROXY, "");
  set(CURLOPT_NOPROXY, "*");
  set(CURLOPT_SSL_VERIFYPEER, 1L);
  set(CURLOPT_SSL_VERIFYHOST, 2L);
  if (options.ca_file) {
    set(CURLOPT_CAINFO, options.ca_file->c_str());
    set(CURLOPT_CAPATH, static_cast<const char*>(nullptr));
  }
  set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.connect_timeout.count()));
  set(CURLOPT_TIMEOUT_MS, static_cast<long>(options.total_timeout.count()));
  if (connect_to) {
    set(CURLOPT_CONNECT_TO, connect_to.get());
  }
  if (request.method == "HEAD") {
    set(CURLOPT_NOBODY, 1L);
  } else {
    if (request.body) {
      set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body->size()));
      set(CURLOPT_POSTFIELDS, request.body->data());
    } else if (request.method == "POST" || request.method == "PUT" || request.method == "PATCH") {
      // A method that carries content announces an empty one ("Content-Length: 0").
      set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(0));
      set(CURLOPT_POSTFIELDS, "");
    }
    set(CURLOPT_CUSTOMREQUEST, request.method.c_str());
  }
  set(CURLOPT_HTTPHEADER, headers.get());
  set(CURLOPT_HEADERFUNCTION, &on_header);
  set(CURLOPT_HEADERDATA, &ex);
  set(CURLOPT_WRITEFUNCTION, &on_body);
  set(CURLOPT_WRITEDATA, &ex);
  if (rc != CURLE_OK) {
    return fail(TransferOutcome::Stage::Build, curl_easy_strerror(rc));
  }

  rc = curl_easy_perform(c);
  if (ex.too_large) {
    return fail(TransferOutcome::Stage::ReadBody,
                "response body larger than " + size_text(options.max_body_bytes));
  }
  if (rc != CURLE_OK) {
    std::string message = errbuf[0] != '\0' ? std::string(errbuf) : curl_easy_strerror(rc);
    return fail(ex.head_complete ? TransferOutcome::Stage::ReadBody : TransferOutcome::Stage::Send,
                std::move(message));
  }
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  out.status = static_cast<std::uint16_t>(status);
  out.body = std::move(ex.body);
  return out;
}

}  // namespace orvyn::passport_http
