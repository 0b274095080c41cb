#include "web/site_writer.h"

#include <cstdio>
#include <set>

#include "platform/process/clock.h"
#include "platform/startup/host_files.h"
#include "web/site_pages.h"

namespace web {

namespace {

struct Folder {
  std::string path;
  std::set<std::string> listed;   // the pages of the list as it was
  std::set<std::string> written;  // the pages of this run, kept ones included
};

std::string Now() {
  const platform::process::DosDate date = platform::process::GetDate();
  const platform::process::DosTime time = platform::process::GetTime();
  char text[32];
  std::snprintf(text, sizeof(text), "%04u-%02u-%02u %02u:%02u", date.year, date.month, date.day, time.hour,
                time.minute);
  return text;
}

// A name this site may have written: nothing else is ever removed, what
// ever the list says.
bool IsOwnName(const std::string& name) {
  if (name == "index.html" || name == "new.html" || name == kStylesheetName || name == kScriptName) return true;
  if (!name.starts_with("area-")) return false;
  if (!name.ends_with(".html") && !name.ends_with(".json")) return false;
  for (char c : name) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.')) return false;
  }
  return true;
}

std::set<std::string> ReadList(const std::string& path) {
  std::set<std::string> names;
  std::string text;
  std::string ignored;
  if (!platform::startup::ReadWholeHostFile(path, text, ignored)) return names;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = std::min(text.find('\n', at), text.size());
    const std::string name = text.substr(at, end - at);
    if (IsOwnName(name)) names.insert(name);
    at = end + 1;
  }
  return names;
}

bool WriteList(const Folder& folder, const std::set<std::string>& names, std::string& problem) {
  std::string text;
  for (const std::string& name : names) text += name + "\n";
  return platform::startup::ReplaceHostFile(folder.path + "/" + std::string(kPageListName), text, problem);
}

bool SameAsOnDisk(const Folder& folder, const Page& page) {
  std::string bytes;
  std::string ignored;
  return platform::startup::ReadWholeHostFile(folder.path + "/" + page.name, bytes, ignored) && bytes == page.bytes;
}

bool ReadOldSummary(const Folder& folder, const std::string& slug, AreaSummary& summary) {
  const std::string name = DataName(slug);
  if (folder.listed.count(name) == 0) return false;
  std::string text;
  std::string ignored;
  return platform::startup::ReadWholeHostFile(folder.path + "/" + name, text, ignored) && ReadAreaData(text, summary);
}

// The area's pages and data, and its summary for the index: built now
// when any of them changed, else when it last was.
void BuildArea(const Folder& folder, const BuiltArea& built, const std::string& slug, const std::string& now,
               std::vector<Page>& pages, AreaSummary& summary) {
  AreaSummary old;
  const bool hasOld = ReadOldSummary(folder, slug, old);
  if (!built.fresh) {
    summary = hasOld ? old : AreaSummary{};
    summary.name = built.area.name;
    summary.slug = slug;
    summary.current = false;
    if (!hasOld) summary.pages.clear();
    return;
  }
  summary = SummaryOf(built.area, slug);
  std::vector<Page> own = AreaPages(built.area, summary);
  bool changed = !hasOld || old.pages != summary.pages;
  for (const Page& page : own) changed = changed || !SameAsOnDisk(folder, page);
  summary.built = hasOld ? old.built : now;
  if (!changed) changed = !SameAsOnDisk(folder, {DataName(slug), AreaDataText(summary)});
  if (changed) summary.built = now;
  own.push_back({DataName(slug), AreaDataText(summary)});
  for (Page& page : own) pages.push_back(std::move(page));
}

}  // namespace

bool WriteSite(const std::string& path, const std::vector<BuiltArea>& areas, std::string& problem) {
  Folder folder;
  folder.path = path;
  if (!platform::startup::MakeHostDirectory(path, 0755)) {
    problem = path + ": the folder cannot be made";
    return false;
  }
  folder.listed = ReadList(path + "/" + std::string(kPageListName));
  const std::string now = Now();
  std::vector<Page> pages;
  std::vector<AreaSummary> summaries;
  std::set<std::string> slugs;
  for (const BuiltArea& built : areas) {
    std::string slug = Slug(built.area.name);
    for (int n = 2; slugs.count(slug) != 0; ++n) slug = Slug(built.area.name) + "-" + std::to_string(n);
    slugs.insert(slug);
    AreaSummary summary;
    BuildArea(folder, built, slug, now, pages, summary);
    if (!built.fresh) {
      // Its pages stay, on the list, as they are.
      for (const std::string& name : summary.pages) {
        if (folder.listed.count(name) != 0) folder.written.insert(name);
      }
      if (folder.listed.count(DataName(slug)) != 0) folder.written.insert(DataName(slug));
    }
    summaries.push_back(std::move(summary));
  }
  pages.push_back({"index.html", IndexPage(summaries)});
  pages.push_back({"new.html", NewestPage(summaries)});
  pages.push_back({std::string(kStylesheetName), std::string(Stylesheet())});
  pages.push_back({std::string(kScriptName), std::string(SearchScript())});
  for (const Page& page : pages) folder.written.insert(page.name);
  // The list names every page before any is written, so that one a stop
  // leaves behind is still this site's to remove.
  std::set<std::string> both = folder.listed;
  both.insert(folder.written.begin(), folder.written.end());
  if (both != folder.listed && !WriteList(folder, both, problem)) return false;
  for (const Page& page : pages) {
    if (SameAsOnDisk(folder, page)) continue;
    if (!platform::startup::ReplaceHostFile(path + "/" + page.name, page.bytes, problem)) return false;
  }
  if (both != folder.written && !WriteList(folder, folder.written, problem)) return false;
  for (const std::string& name : folder.listed) {
    if (folder.written.count(name) == 0) platform::startup::RemoveHostFile(path + "/" + name);
  }
  return true;
}

}  // namespace web
