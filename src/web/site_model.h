// What the web index is made of. A run gives each area's files as it saw
// them (SiteArea); the site keeps, for each area, what its index row and
// the newest uploads need (AreaSummary) in a data file beside its pages,
// which the search reads too, and from which a later run that cannot
// build the area again shows it as it was.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace web {

// Files on one page of an area: a light page on a phone.
inline constexpr std::size_t kFilesPerPage = 200;
// Uploads on the page of the newest.
inline constexpr std::size_t kNewestUploads = 100;

struct SiteFile {
  std::string dosName;   // CP437
  std::string hostName;  // the host's bytes; empty when its path is unknown
  std::int64_t size = 0;
  std::uint32_t dateTime = 0;  // DOS packed, local time
  bool described = false;
  std::string description;  // the description file's bytes
};

struct SiteArea {
  std::string name;  // UTF-8
  std::string url;   // the base of its download links; empty for none
  std::vector<SiteFile> files;
};

struct AreaEntry {
  std::string dosName;   // UTF-8
  std::string page;      // "area-utils.html#f12"
  std::string download;  // a full link, or empty
  std::int64_t size = 0;
  std::string date;  // "YYYY-MM-DDTHH:MM:SS"
  std::string text;  // the description as plain text
};

struct AreaSummary {
  std::string name;
  std::string slug;
  std::string built;  // "YYYY-MM-DD HH:MM": when its pages last changed
  std::vector<std::string> pages;
  long long bytes = 0;
  std::string newest;  // the newest upload's date, or empty
  std::vector<AreaEntry> entries;
  bool current = true;  // false: kept as an earlier run built it
};

// "utils" for "Utils", "c-files-utils" for "C:\FILES\UTILS": ASCII
// letters and digits, the rest as one "-"; "area" when nothing is left.
std::string Slug(std::string_view name);
std::string PageName(std::string_view slug, std::size_t page);  // page from 0
std::string DataName(std::string_view slug);
// The names of the pages an area of `files` files is drawn on.
std::vector<std::string> PageNames(std::size_t files, std::string_view slug);

// A digest of everything an area's pages are drawn from: the program's
// version (its drawing), the area's name, slug and url, and each file as
// the run saw it. The same digest draws the same pages.
std::string AreaInputHash(const SiteArea& area, std::string_view slug);

// Everything about the area but `built`.
AreaSummary SummaryOf(const SiteArea& area, std::string_view slug);
std::string AreaDataText(const AreaSummary& summary);
bool ReadAreaData(std::string_view text, AreaSummary& summary);

// An area's files as its run hands them to the run of all areas.
std::string AreaPartText(const std::vector<SiteFile>& files);
bool ReadAreaPart(std::string_view text, std::vector<SiteFile>& files);

}  // namespace web
