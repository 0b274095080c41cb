#include <cstdio>
#include <nlohmann/json.hpp>

#include "run_state/settings.h"
#include "text/text_format.h"
#include "web/description_canvas.h"
#include "web/html_text.h"
#include "web/site_hash.h"
#include "web/site_model.h"

namespace web {

namespace {

using Json = nlohmann::ordered_json;

// Bytes in a JSON text, each as the character of its value (U+0000-U+00FF).
std::string BytesAsText(std::string_view bytes) {
  std::string text;
  for (char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      text += c;
    } else {
      text += static_cast<char>(0xC0 | (byte >> 6));
      text += static_cast<char>(0x80 | (byte & 0x3F));
    }
  }
  return text;
}

bool TextAsBytes(std::string_view text, std::string& bytes) {
  bytes.clear();
  for (std::size_t at = 0; at < text.size(); ++at) {
    const auto byte = static_cast<unsigned char>(text[at]);
    if (byte < 0x80) {
      bytes += text[at];
    } else if ((byte == 0xC2 || byte == 0xC3) && at + 1 < text.size()) {
      bytes += static_cast<char>(((byte & 0x03) << 6) | (static_cast<unsigned char>(text[++at]) & 0x3F));
    } else {
      return false;
    }
  }
  return true;
}

// A member of the type asked for; false when it is absent or another.
bool Take(const Json& json, const char* key, std::string& value) {
  if (!json.contains(key) || !json[key].is_string()) return false;
  value = json[key].get<std::string>();
  return true;
}

template <typename Number>
bool Take(const Json& json, const char* key, Number& value) {
  if (!json.contains(key) || !json[key].is_number_integer()) return false;
  value = json[key].get<Number>();
  return true;
}

bool Take(const Json& json, const char* key, bool& value) {
  if (!json.contains(key) || !json[key].is_boolean()) return false;
  value = json[key].get<bool>();
  return true;
}

std::string Dump(const Json& json) {
  return json.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
}

}  // namespace

std::string Slug(std::string_view name) {
  std::string slug;
  for (char c : name) {
    const bool letter = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    if (c >= 'A' && c <= 'Z') {
      slug += static_cast<char>(c - 'A' + 'a');
    } else if (letter) {
      slug += c;
    } else if (!slug.empty() && slug.back() != '-') {
      slug += '-';
    }
    if (slug.size() >= 40) break;
  }
  while (!slug.empty() && slug.back() == '-') slug.pop_back();
  return slug.empty() ? "area" : slug;
}

std::string PageName(std::string_view slug, std::size_t page) {
  return "area-" + std::string(slug) + (page == 0 ? "" : "." + std::to_string(page + 1)) + ".html";
}

std::string DataName(std::string_view slug) {
  return "area-" + std::string(slug) + ".json";
}

std::vector<std::string> PageNames(std::size_t files, std::string_view slug) {
  std::vector<std::string> names;
  const std::size_t pages = files == 0 ? 1 : (files + kFilesPerPage - 1) / kFilesPerPage;
  for (std::size_t page = 0; page < pages; ++page) names.push_back(PageName(slug, page));
  return names;
}

std::string AreaInputHash(const SiteArea& area, std::string_view slug) {
  SiteHash hash = StartHash();
  AddField(hash, run_state::kProgramVersion);
  AddNumber(hash, static_cast<std::int64_t>(kFilesPerPage));
  AddField(hash, area.name);
  AddField(hash, slug);
  AddField(hash, area.url);
  AddNumber(hash, static_cast<std::int64_t>(area.files.size()));
  for (const SiteFile& file : area.files) {
    AddField(hash, file.dosName);
    AddField(hash, file.hostName);
    AddNumber(hash, file.size);
    AddNumber(hash, file.dateTime);
    AddNumber(hash, file.described ? 1 : 0);
    AddField(hash, file.description);
  }
  return FinishHash(hash);
}

AreaSummary SummaryOf(const SiteArea& area, std::string_view slug) {
  AreaSummary summary;
  summary.name = area.name;
  summary.slug = std::string(slug);
  summary.pages = PageNames(area.files.size(), slug);
  for (std::size_t i = 0; i < area.files.size(); ++i) {
    const SiteFile& file = area.files[i];
    AreaEntry entry;
    entry.dosName = DosText(file.dosName);
    entry.page = summary.pages[i / kFilesPerPage] + "#f" + std::to_string(i + 1);
    if (!area.url.empty() && !file.hostName.empty()) {
      entry.download = area.url + (area.url.ends_with('/') ? "" : "/") + UrlEncode(file.hostName);
    }
    entry.size = file.size;
    entry.date = text::IsoDateTime(file.dateTime);
    if (file.described) entry.text = CanvasText(DrawDescription(file.description));
    summary.bytes += file.size;
    if (entry.date > summary.newest) summary.newest = entry.date;
    summary.entries.push_back(std::move(entry));
  }
  return summary;
}

std::string AreaDataText(const AreaSummary& summary) {
  Json json;
  json["name"] = summary.name;
  json["slug"] = summary.slug;
  json["built"] = summary.built;
  json["pages"] = summary.pages;
  json["files"] = summary.entries.size();
  json["bytes"] = summary.bytes;
  json["newest"] = summary.newest;
  Json entries = Json::array();
  for (const AreaEntry& entry : summary.entries) {
    entries.push_back({{"n", entry.dosName},
                       {"p", entry.page},
                       {"u", entry.download},
                       {"s", entry.size},
                       {"d", entry.date},
                       {"t", entry.text}});
  }
  json["entries"] = std::move(entries);
  return Dump(json);
}

bool ReadAreaData(std::string_view text, AreaSummary& summary) {
  const Json json = Json::parse(text, nullptr, false);
  summary = AreaSummary{};
  if (!json.is_object() || !Take(json, "name", summary.name) || !Take(json, "slug", summary.slug) ||
      !Take(json, "built", summary.built) || !Take(json, "bytes", summary.bytes) ||
      !Take(json, "newest", summary.newest) || !json.contains("pages") || !json["pages"].is_array() ||
      !json.contains("entries") || !json["entries"].is_array())
    return false;
  for (const Json& page : json["pages"]) {
    if (!page.is_string()) return false;
    summary.pages.push_back(page.get<std::string>());
  }
  for (const Json& record : json["entries"]) {
    AreaEntry entry;
    if (!record.is_object() || !Take(record, "n", entry.dosName) || !Take(record, "p", entry.page) ||
        !Take(record, "u", entry.download) || !Take(record, "s", entry.size) || !Take(record, "d", entry.date) ||
        !Take(record, "t", entry.text))
      return false;
    summary.entries.push_back(std::move(entry));
  }
  return true;
}

std::string AreaPartText(const std::vector<SiteFile>& files) {
  Json list = Json::array();
  for (const SiteFile& file : files) {
    list.push_back({{"dosName", BytesAsText(file.dosName)},
                    {"hostName", BytesAsText(file.hostName)},
                    {"size", file.size},
                    {"dateTime", file.dateTime},
                    {"described", file.described},
                    {"description", BytesAsText(file.description)}});
  }
  return Dump(Json{{"files", std::move(list)}});
}

bool ReadAreaPart(std::string_view text, std::vector<SiteFile>& files) {
  const Json json = Json::parse(text, nullptr, false);
  if (!json.is_object() || !json.contains("files") || !json["files"].is_array()) return false;
  files.clear();
  for (const Json& record : json["files"]) {
    SiteFile file;
    std::string dosName;
    std::string hostName;
    std::string description;
    if (!record.is_object() || !Take(record, "dosName", dosName) || !Take(record, "hostName", hostName) ||
        !Take(record, "description", description) || !Take(record, "size", file.size) ||
        !Take(record, "dateTime", file.dateTime) || !Take(record, "described", file.described) ||
        !TextAsBytes(dosName, file.dosName) || !TextAsBytes(hostName, file.hostName) ||
        !TextAsBytes(description, file.description))
      return false;
    files.push_back(std::move(file));
  }
  return true;
}

}  // namespace web
