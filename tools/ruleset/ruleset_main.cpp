// orvyn-ruleset: compiles JSON rule-set sources to the engine's binary format,
// prints binary rule sets as JSON, and imports country IP ranges.
//
//   orvyn-ruleset compile SOURCE.json OUTPUT.srs
//   orvyn-ruleset decompile INPUT.srs
//   orvyn-ruleset import-tor-geoip COUNTRY GEOIP GEOIP6 OUTPUT.json
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "geoip_import.h"
#include "source.h"
#include "srs.h"

namespace {

using orvyn::Result;
namespace rs = orvyn::ruleset;

Result<std::string> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in)
    return orvyn::Err("open " + path + ": cannot read the file");
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

orvyn::Status write_file(const std::string& path, const std::string& data) {
  // Write beside the target and rename, so a failed run leaves no half file.
  std::string tmp = path + ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out << data;
    if (!out.flush())
      return orvyn::Err("write " + tmp + ": failed");
  }
  std::error_code ec;
  std::filesystem::rename(tmp, path, ec);
  if (ec)
    return orvyn::Err("rename " + tmp + ": " + ec.message());
  return orvyn::Ok();
}

int fail(const std::string& message) {
  std::cerr << "orvyn-ruleset: " << message << "\n";
  return 1;
}

int compile(const std::string& source_path, const std::string& output_path) {
  auto text = read_file(source_path);
  if (!text)
    return fail(text.error());
  auto doc = nlohmann::json::parse(*text, nullptr, false);
  if (doc.is_discarded())
    return fail(source_path + ": invalid JSON");
  auto set = rs::parse_source(doc);
  if (!set)
    return fail(source_path + ": " + set.error());
  auto bytes = rs::encode(*set);
  if (!bytes)
    return fail(source_path + ": " + bytes.error());
  if (auto st = write_file(output_path, *bytes); !st)
    return fail(st.error());
  return 0;
}

int decompile(const std::string& path) {
  auto bytes = read_file(path);
  if (!bytes)
    return fail(bytes.error());
  auto set = rs::decode(*bytes);
  if (!set)
    return fail(path + ": " + set.error());
  std::cout << rs::to_source(*set).dump(2) << "\n";
  return 0;
}

int import_tor_geoip(const std::string& country, const std::string& v4, const std::string& v6,
                     const std::string& output_path) {
  std::vector<rs::IpRange> ranges;
  for (const auto& path : {v4, v6}) {
    std::ifstream in(path);
    if (!in)
      return fail("open " + path + ": cannot read the file");
    auto part = rs::read_tor_geoip(in, country);
    if (!part)
      return fail(path + ": " + part.error());
    ranges.insert(ranges.end(), part->begin(), part->end());
  }
  rs::IpSet set(std::move(ranges));
  nlohmann::json cidrs = nlohmann::json::array();
  for (const auto& p : set.prefixes())
    cidrs.push_back(rs::format_prefix(p));
  nlohmann::json doc{{"version", 1}, {"rules", {{{"ip_cidr", cidrs}}}}};
  if (auto st = write_file(output_path, doc.dump(1) + "\n"); !st)
    return fail(st.error());
  std::cerr << "orvyn-ruleset: " << cidrs.size() << " prefixes for " << country << "\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 3 && args[0] == "compile")
    return compile(args[1], args[2]);
  if (args.size() == 2 && args[0] == "decompile")
    return decompile(args[1]);
  if (args.size() == 5 && args[0] == "import-tor-geoip") {
    return import_tor_geoip(args[1], args[2], args[3], args[4]);
  }
  std::cerr << "usage:\n"
               "  orvyn-ruleset compile SOURCE.json OUTPUT.srs\n"
               "  orvyn-ruleset decompile INPUT.srs\n"
               "  orvyn-ruleset import-tor-geoip COUNTRY GEOIP GEOIP6 OUTPUT.json\n";
  return 2;
}
