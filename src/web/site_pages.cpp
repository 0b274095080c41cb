#include "web/site_pages.h"

#include <algorithm>

#include "web/description_canvas.h"
#include "web/html_text.h"

namespace web {

namespace {

constexpr std::string_view kPolicy =
    "default-src 'none'; style-src 'self'; script-src 'self'; img-src 'self'; connect-src 'self'; "
    "base-uri 'none'; form-action 'none'";

std::string Head(std::string_view title, bool script) {
  std::string html = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n";
  html += "<meta http-equiv=\"Content-Security-Policy\" content=\"" + std::string(kPolicy) + "\">\n";
  html += "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n";
  html += "<title>" + EscapeText(title) + "</title>\n";
  html += "<link rel=\"stylesheet\" href=\"" + std::string(kStylesheetName) + "\">\n";
  if (script) html += "<script src=\"" + std::string(kScriptName) + "\" defer></script>\n";
  html +=
      "</head>\n<body>\n<header>\n<nav><a href=\"index.html\">All areas</a> <a href=\"new.html\">New "
      "uploads</a></nav>\n";
  html += "<h1>" + EscapeText(title) + "</h1>\n</header>\n<main>\n";
  return html;
}

std::string Foot() {
  return "</main>\n<footer>Listed by LUMVEK</footer>\n</body>\n</html>\n";
}

// 1234567 as "1,234,567".
std::string Grouped(long long value) {
  std::string digits = std::to_string(value < 0 ? 0 : value);
  for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3) digits.insert(static_cast<std::size_t>(at), ",");
  return digits;
}

// "2024-03-05T12:30:00" as a time element showing "2024-03-05 12:30".
std::string TimeHtml(const std::string& iso) {
  if (iso.empty()) return "-";
  std::string shown = iso.substr(0, 16);
  std::replace(shown.begin(), shown.end(), 'T', ' ');
  return "<time datetime=\"" + EscapeAttribute(iso) + "\">" + EscapeText(shown) + "</time>";
}

std::string PageLinks(const AreaSummary& summary, std::size_t page) {
  const std::size_t count = summary.pages.size();
  if (count < 2) return {};
  std::string html = "<nav class=\"pages\">Page " + std::to_string(page + 1) + " of " + std::to_string(count) + ":";
  if (page > 0) html += " <a rel=\"prev\" href=\"" + EscapeAttribute(summary.pages[page - 1]) + "\">previous</a>";
  for (std::size_t other = 0; other < count; ++other) {
    html += other == page
                ? " <strong>" + std::to_string(other + 1) + "</strong>"
                : " <a href=\"" + EscapeAttribute(summary.pages[other]) + "\">" + std::to_string(other + 1) + "</a>";
  }
  if (page + 1 < count) html += " <a rel=\"next\" href=\"" + EscapeAttribute(summary.pages[page + 1]) + "\">next</a>";
  return html + "</nav>\n";
}

std::string FileHtml(const SiteFile& file, const AreaEntry& entry, std::size_t number) {
  std::string html = "<section class=\"file\" id=\"f" + std::to_string(number) + "\">\n";
  html += "<h2>" + EscapeText(entry.dosName) + "</h2>\n";
  html += "<p class=\"facts\"><span class=\"size\">" + Grouped(entry.size) + " bytes</span> " + TimeHtml(entry.date);
  if (!entry.download.empty()) {
    html += " <a class=\"download\" href=\"" + EscapeAttribute(entry.download) + "\">download</a>";
  }
  html += "</p>\n";
  const Canvas canvas = file.described ? DrawDescription(file.description) : Canvas{};
  if (canvas.rows.empty()) {
    html += "<p class=\"none\">No description</p>\n";
  } else {
    html += "<pre class=\"diz\">" + CanvasHtml(canvas) + "</pre>\n";
    if (canvas.cut) html += "<p class=\"cut\">(the rest of the description is not shown)</p>\n";
  }
  return html + "</section>\n";
}

// The first line that holds more than blanks: a banner may open with
// empty rows.
std::string FirstLine(const std::string& text) {
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = std::min(text.find('\n', at), text.size());
    const std::string line = text.substr(at, end - at);
    if (line.find_first_not_of(' ') != std::string::npos) return line;
    at = end + 1;
  }
  return {};
}

std::string AreaTitle(const std::string& name) {
  return "Files: " + name;
}

}  // namespace

std::vector<Page> AreaPages(const SiteArea& area, const AreaSummary& summary) {
  std::vector<Page> pages;
  for (std::size_t page = 0; page < summary.pages.size(); ++page) {
    std::string title = AreaTitle(area.name);
    if (summary.pages.size() > 1) title += " (page " + std::to_string(page + 1) + ")";
    std::string html = Head(title, false);
    html += PageLinks(summary, page);
    const std::size_t first = page * kFilesPerPage;
    const std::size_t last = std::min(area.files.size(), first + kFilesPerPage);
    if (area.files.empty()) html += "<p class=\"none\">No files</p>\n";
    for (std::size_t i = first; i < last; ++i) html += FileHtml(area.files[i], summary.entries[i], i + 1);
    html += PageLinks(summary, page);
    pages.push_back({summary.pages[page], html + Foot()});
  }
  return pages;
}

std::string IndexPage(const std::vector<AreaSummary>& areas) {
  std::string built;
  for (const AreaSummary& area : areas) built = std::max(built, area.built);
  std::string html = Head("File areas", true);
  html += "<p class=\"built\">Built " + EscapeText(built.empty() ? "-" : built) + "</p>\n";
  html +=
      "<form id=\"search\" class=\"search\" role=\"search\" hidden><label for=\"q\">Search all areas</label> "
      "<input type=\"search\" id=\"q\" autocomplete=\"off\"></form>\n<ol id=\"results\" hidden></ol>\n";
  html +=
      "<table class=\"areas\">\n<thead><tr><th>Area</th><th>Files</th><th>Bytes</th><th>Newest upload</th>"
      "<th>Built</th></tr></thead>\n<tbody>\n";
  for (const AreaSummary& area : areas) {
    html += "<tr><td>";
    if (area.pages.empty()) {
      html += EscapeText(area.name);
    } else {
      html += "<a class=\"area\" href=\"" + EscapeAttribute(area.pages[0]) + "\" data-index=\"" +
              EscapeAttribute(DataName(area.slug)) + "\">" + EscapeText(area.name) + "</a>";
      for (std::size_t page = 1; page < area.pages.size(); ++page) {
        html += " <a href=\"" + EscapeAttribute(area.pages[page]) + "\">" + std::to_string(page + 1) + "</a>";
      }
    }
    if (!area.current) html += " <span class=\"stale\">(not updated by the last run)</span>";
    html += "</td><td class=\"n\">" + Grouped(static_cast<long long>(area.entries.size())) + "</td><td class=\"n\">" +
            Grouped(area.bytes) + "</td><td>" + TimeHtml(area.newest) + "</td><td>" +
            EscapeText(area.built.empty() ? "-" : area.built) + "</td></tr>\n";
  }
  html += "</tbody>\n</table>\n";
  return html + Foot();
}

std::string NewestPage(const std::vector<AreaSummary>& areas) {
  struct Upload {
    const AreaSummary* area;
    const AreaEntry* entry;
  };
  std::vector<Upload> uploads;
  for (const AreaSummary& area : areas) {
    for (const AreaEntry& entry : area.entries) uploads.push_back({&area, &entry});
  }
  // Newest first; one date keeps the order of the areas and their files.
  std::stable_sort(uploads.begin(), uploads.end(),
                   [](const Upload& a, const Upload& b) { return a.entry->date > b.entry->date; });
  if (uploads.size() > kNewestUploads) uploads.resize(kNewestUploads);
  std::string html = Head("New uploads", false);
  html +=
      "<table class=\"newest\">\n<thead><tr><th>Date</th><th>File</th><th>Bytes</th><th>Area</th>"
      "<th>Description</th></tr></thead>\n<tbody>\n";
  for (const Upload& upload : uploads) {
    const AreaEntry& entry = *upload.entry;
    const std::string firstLine = FirstLine(entry.text);
    html += "<tr><td>" + TimeHtml(entry.date) + "</td><td><a href=\"" + EscapeAttribute(entry.page) + "\">" +
            EscapeText(entry.dosName) + "</a></td><td class=\"n\">" + Grouped(entry.size) + "</td><td><a href=\"" +
            EscapeAttribute(upload.area->pages.empty() ? "index.html" : upload.area->pages[0]) + "\">" +
            EscapeText(upload.area->name) + "</a></td><td class=\"line\">" + EscapeText(firstLine) + "</td></tr>\n";
  }
  if (uploads.empty()) html += "<tr><td colspan=\"5\">No uploads</td></tr>\n";
  html += "</tbody>\n</table>\n";
  return html + Foot();
}

}  // namespace web
