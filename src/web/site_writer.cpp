#include "web/site_writer.h"

#include <cstdio>
#include <map>
#include <set>

#include "platform/process/clock.h"
#include "platform/startup/host_files.h"
#include "run_state/settings.h"
#include "web/site_hash.h"
#include "web/site_pages.h"

namespace web {

namespace {

// The list's line of the index and the newest uploads (a slug has no "+").
constexpr std::string_view kSiteKey = "+";

// What a part of the site was drawn from: for an area the digests of its
// inputs and of its data, for kSiteKey the digest of the site's.
struct Drawn {
  std::string inputs;
  std::string data;
};

struct Folder {
  std::string path;
  std::set<std::string> listed;        // the pages of the list as it was
  std::map<std::string, Drawn> drawn;  // by slug, and kSiteKey
  std::string listText;                // the list as it was
  std::set<std::string> written;       // the pages of this run, kept ones included
};

// One area of the run as the site shows it.
struct AreaPlan {
  const BuiltArea* built = nullptr;
  std::string slug;
  Drawn drawn;        // a fresh area's digests
  bool kept = false;  // fresh, drawn from the same inputs, every page in place: not drawn again
  bool summarized = false;
  AreaSummary summary;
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

// The list: a page's name a line, then "#<slug> <inputs> <data>" for what
// each area's pages were drawn from and "#+ <digest>" for the index and
// the newest uploads.
void ReadList(Folder& folder) {
  std::string ignored;
  if (!platform::startup::ReadWholeHostFile(folder.path + "/" + std::string(kPageListName), folder.listText, ignored))
    folder.listText.clear();
  const std::string& text = folder.listText;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = std::min(text.find('\n', at), text.size());
    const std::string line = text.substr(at, end - at);
    at = end + 1;
    if (IsOwnName(line)) {
      folder.listed.insert(line);
      continue;
    }
    const std::size_t blank = line.find(' ');
    if (!line.starts_with('#') || blank == std::string::npos) continue;
    Drawn& drawn = folder.drawn[line.substr(1, blank - 1)];
    const std::size_t second = line.find(' ', blank + 1);
    drawn.inputs = line.substr(blank + 1, second == std::string::npos ? std::string::npos : second - blank - 1);
    if (second != std::string::npos) drawn.data = line.substr(second + 1);
  }
}

std::string ListText(const std::set<std::string>& names, const std::map<std::string, Drawn>& drawn) {
  std::string text;
  for (const std::string& name : names) text += name + "\n";
  for (const auto& [key, digests] : drawn) {
    text += "#" + key + " " + digests.inputs + (digests.data.empty() ? "" : " " + digests.data) + "\n";
  }
  return text;
}

bool WriteList(Folder& folder, const std::string& text, std::string& problem) {
  if (text == folder.listText) return true;
  if (!platform::startup::ReplaceHostFile(folder.path + "/" + std::string(kPageListName), text, problem)) return false;
  folder.listText = text;
  return true;
}

bool SameAsOnDisk(const Folder& folder, const Page& page) {
  std::string bytes;
  std::string ignored;
  return platform::startup::ReadWholeHostFile(folder.path + "/" + page.name, bytes, ignored) && bytes == page.bytes;
}

// A page of the list still there as a file.
bool InPlace(const Folder& folder, std::string_view name) {
  const std::string page(name);
  return folder.listed.count(page) != 0 && platform::startup::IsHostFile(folder.path + "/" + page);
}

bool ReadOldSummary(const Folder& folder, const std::string& slug, AreaSummary& summary) {
  const std::string name = DataName(slug);
  if (folder.listed.count(name) == 0) return false;
  std::string text;
  std::string ignored;
  return platform::startup::ReadWholeHostFile(folder.path + "/" + name, text, ignored) && ReadAreaData(text, summary);
}

std::string DigestOf(std::string_view bytes) {
  SiteHash hash = StartHash();
  AddBytes(hash, bytes);
  return FinishHash(hash);
}

// Whether a fresh area's pages and data are there as the same inputs drew
// them: then they are the pages a draw would give, and it is not needed.
bool DrawnAlready(const Folder& folder, AreaPlan& plan) {
  const auto found = folder.drawn.find(plan.slug);
  if (found == folder.drawn.end() || found->second.inputs != plan.drawn.inputs || found->second.data.empty()) {
    return false;
  }
  for (const std::string& name : PageNames(plan.built->area.files.size(), plan.slug)) {
    if (!InPlace(folder, name)) return false;
  }
  if (!InPlace(folder, DataName(plan.slug))) return false;
  plan.drawn.data = found->second.data;
  return true;
}

// A fresh area's pages and data drawn, and its summary for the index:
// built now when any of them changed, else when it last was.
void DrawArea(const Folder& folder, AreaPlan& plan, const std::string& now, std::vector<Page>& pages) {
  const BuiltArea& built = *plan.built;
  AreaSummary old;
  const bool hasOld = ReadOldSummary(folder, plan.slug, old);
  AreaSummary& summary = plan.summary;
  summary = SummaryOf(built.area, plan.slug);
  std::vector<Page> own = AreaPages(built.area, summary);
  bool changed = !hasOld || old.pages != summary.pages;
  for (const Page& page : own) changed = changed || !SameAsOnDisk(folder, page);
  summary.built = hasOld ? old.built : now;
  if (!changed) changed = !SameAsOnDisk(folder, {DataName(plan.slug), AreaDataText(summary)});
  if (changed) summary.built = now;
  own.push_back({DataName(plan.slug), AreaDataText(summary)});
  plan.drawn.data = DigestOf(own.back().bytes);
  plan.summarized = true;
  for (Page& page : own) pages.push_back(std::move(page));
}

// The summary of an area not drawn now: a kept one's as its data holds it
// (false when it cannot be read), an area without a fresh run's marked
// as not updated.
bool SummarizeOld(const Folder& folder, AreaPlan& plan) {
  AreaSummary& summary = plan.summary;
  const bool hasOld = ReadOldSummary(folder, plan.slug, summary);
  plan.summarized = true;
  if (plan.built->fresh) return hasOld;
  if (!hasOld) summary = AreaSummary{};
  summary.name = plan.built->area.name;
  summary.slug = plan.slug;
  summary.current = false;
  return true;
}

// The index and the newest uploads show the areas' data and nothing else.
std::string SiteDigest(const std::vector<AreaPlan>& plans) {
  SiteHash hash = StartHash();
  AddField(hash, run_state::kProgramVersion);
  for (const AreaPlan& plan : plans) {
    AddField(hash, plan.slug);
    AddField(hash, plan.drawn.data);
  }
  AddField(hash, Stylesheet());
  AddField(hash, SearchScript());
  return FinishHash(hash);
}

}  // namespace

bool WriteSite(const std::string& path, const std::vector<BuiltArea>& areas, std::string& problem) {
  Folder folder;
  folder.path = path;
  if (!platform::startup::MakeHostDirectory(path, 0755)) {
    problem = path + ": the folder cannot be made";
    return false;
  }
  ReadList(folder);
  const std::string now = Now();
  std::vector<AreaPlan> plans;
  std::vector<Page> pages;
  std::set<std::string> slugs;
  bool allFresh = true;
  for (const BuiltArea& built : areas) {
    AreaPlan plan;
    plan.built = &built;
    plan.slug = Slug(built.area.name);
    for (int n = 2; slugs.count(plan.slug) != 0; ++n) plan.slug = Slug(built.area.name) + "-" + std::to_string(n);
    slugs.insert(plan.slug);
    allFresh = allFresh && built.fresh;
    if (built.fresh) {
      plan.drawn.inputs = AreaInputHash(built.area, plan.slug);
      plan.kept = DrawnAlready(folder, plan);
      if (!plan.kept) DrawArea(folder, plan, now, pages);
    }
    plans.push_back(std::move(plan));
  }
  // With every area fresh and the index and the newest uploads drawn from
  // the same data, both are kept, and no kept area's data is read.
  std::string siteDigest = allFresh ? SiteDigest(plans) : "";
  const auto drawnSite = folder.drawn.find(std::string(kSiteKey));
  const bool siteKept = allFresh && drawnSite != folder.drawn.end() && drawnSite->second.inputs == siteDigest &&
                        InPlace(folder, "index.html") && InPlace(folder, "new.html") &&
                        InPlace(folder, kStylesheetName) && InPlace(folder, kScriptName);
  if (!siteKept) {
    bool redrawn = false;
    for (AreaPlan& plan : plans) {
      if (plan.summarized || SummarizeOld(folder, plan)) continue;
      // Its data is not what the list says: drawn again after all.
      plan.kept = false;
      DrawArea(folder, plan, now, pages);
      redrawn = true;
    }
    if (redrawn && allFresh) siteDigest = SiteDigest(plans);
  }
  // What the list says each area was drawn from, while the pages are
  // written and after: one drawn anew has no line until all its pages are
  // in place.
  std::map<std::string, Drawn> drawnBefore;
  std::map<std::string, Drawn> drawnAfter;
  std::vector<AreaSummary> summaries;
  for (AreaPlan& plan : plans) {
    const BuiltArea& built = *plan.built;
    const auto old = folder.drawn.find(plan.slug);
    if (!built.fresh || plan.kept) {
      // Its pages stay, on the list, as they are.
      for (const std::string& name : built.fresh ? PageNames(built.area.files.size(), plan.slug) : plan.summary.pages) {
        if (folder.listed.count(name) != 0) folder.written.insert(name);
      }
      if (folder.listed.count(DataName(plan.slug)) != 0) folder.written.insert(DataName(plan.slug));
      if (old != folder.drawn.end()) drawnBefore[plan.slug] = old->second;
    }
    if (built.fresh) {
      drawnAfter[plan.slug] = plan.drawn;
    } else if (old != folder.drawn.end()) {
      drawnAfter[plan.slug] = old->second;
    }
    summaries.push_back(std::move(plan.summary));
  }
  const std::string_view assets[] = {"index.html", "new.html", kStylesheetName, kScriptName};
  if (siteKept) {
    for (const std::string_view name : assets) folder.written.insert(std::string(name));
    drawnBefore[std::string(kSiteKey)] = {siteDigest, {}};
  } else {
    pages.push_back({"index.html", IndexPage(summaries)});
    pages.push_back({"new.html", NewestPage(summaries)});
    pages.push_back({std::string(kStylesheetName), std::string(Stylesheet())});
    pages.push_back({std::string(kScriptName), std::string(SearchScript())});
  }
  if (allFresh) drawnAfter[std::string(kSiteKey)] = {siteDigest, {}};
  for (const Page& page : pages) folder.written.insert(page.name);
  // The list names every page before any is written, so that one a stop
  // leaves behind is still this site's to remove.
  std::set<std::string> both = folder.listed;
  both.insert(folder.written.begin(), folder.written.end());
  if (!WriteList(folder, ListText(both, drawnBefore), problem)) return false;
  for (const Page& page : pages) {
    if (SameAsOnDisk(folder, page)) continue;
    if (!platform::startup::ReplaceHostFile(path + "/" + page.name, page.bytes, problem)) return false;
  }
  if (!WriteList(folder, ListText(folder.written, drawnAfter), problem)) return false;
  for (const std::string& name : folder.listed) {
    if (folder.written.count(name) == 0) platform::startup::RemoveHostFile(path + "/" + name);
  }
  return true;
}

}  // namespace web
