#include "areas/areas_run.h"

#include <chrono>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "areas/areas_file.h"
#include "areas/areas_plan.h"
#include "areas/areas_table.h"
#include "console/console.h"
#include "dos_path/path_helpers.h"
#include "platform/child_start/area_processes.h"
#include "platform/process/stop_signals.h"
#include "platform/program.h"
#include "platform/result_store/result_store.h"
#include "platform/sandbox/extraction_bounds.h"
#include "platform/sandbox/sandbox_helper.h"
#include "platform/startup/host_files.h"
#include "platform/terminal/plain_output.h"
#include "run_state/settings.h"
#include "web/site_writer.h"

namespace areas {

namespace {

using Json = nlohmann::ordered_json;

constexpr std::string_view kProcessing = "Processing --> ";
constexpr int kRedrawMs = 250;

struct AreaState {
  const FileArea* keys = nullptr;
  enum class Stage { Waiting, Running, Done } stage = Stage::Waiting;
  int processId = 0;
  std::string part;         // the area's report
  std::string listingPart;  // its --listing-part, when it rebuilds a shared listing with others
  int processed = 0;
  std::string lastError;  // its last stderr line: the reason of a start-up error
  AreaOutcome outcome;
  bool inPass = true;   // run in this pass; one left out keeps its last outcome
  std::string webPart;  // where its run writes its files for the web index
  web::BuiltArea site;
};

std::vector<AreaState> Areas;
// The run-wide warnings said so far: each is said once for all the areas.
std::set<std::string> SaidOnce;
bool Progress = false;
std::string AreasFilePath;
std::string WebFolder;
int ShownLines = 0;

void EraseProgress() {
  if (!Progress || ShownLines == 0) return;
  std::string text;
  for (int i = 0; i < ShownLines; ++i) text += "\x1b[1A\r\x1b[2K";
  console::WriteHostOutput(text);
  ShownLines = 0;
}

void DrawProgress() {
  if (!Progress) return;
  std::string text;
  int lines = 0;
  for (const AreaState& area : Areas) {
    if (!area.inPass) continue;
    ++lines;
    text += ProgressLine(area.keys->name,
                         area.stage == AreaState::Stage::Waiting   ? ProgressStage::Waiting
                         : area.stage == AreaState::Stage::Running ? ProgressStage::Running
                                                                   : ProgressStage::Done,
                         area.processed, area.outcome) +
            "\n";
  }
  console::WriteHostOutput(text);
  ShownLines = lines;
}

// Areas sharing a listing wait for the earlier ones.
bool MayStart(std::size_t index) {
  for (std::size_t earlier = 0; earlier < index; ++earlier) {
    if (Areas[earlier].stage != AreaState::Stage::Done &&
        Areas[earlier].keys->listingKey == Areas[index].keys->listingKey) {
      return false;
    }
  }
  return true;
}

Json NotRunRecord(const FileArea& keys, const std::string& why) {
  Json record;
  record["name"] = keys.name;
  record["exitCode"] = nullptr;
  record["fatalError"] = why;
  record["seconds"] = nullptr;
  record["files"] = Json::array();
  return record;
}

// An area of a rebuilt listing after one of it that failed does not run:
// the listing stays as it was whatever it would write.
std::string FailedBefore(std::size_t index) {
  if (Areas[index].listingPart.empty()) return {};
  for (std::size_t earlier = 0; earlier < index; ++earlier) {
    const AreaState& other = Areas[earlier];
    if (other.keys->listingKey == Areas[index].keys->listingKey && other.outcome.failed) {
      return "area \"" + other.keys->name + "\" of its listing failed: " + Areas[index].keys->listing +
             " is left as it was";
    }
  }
  return {};
}

void Fail(AreaState& area, const std::string& why) {
  area.stage = AreaState::Stage::Done;
  area.outcome.result = "failed: " + why;
  area.outcome.failed = true;
  area.outcome.report = NotRunRecord(*area.keys, why);
  console::WriteHostError("area " + area.keys->name + ": " + why + "\n");
}

// Looked at before the area's run starts, so the table and the report say
// it in the area's terms. A single run given an unusable /f: warns and
// writes FILES.BBS in its start directory, the drive root here: an area of
// a nightly run must fail rather than write a listing in the wrong place.
std::string WhyNotListable(const FileArea& keys) {
  if (!dos_path::DirectoryExists(keys.directory)) return keys.directory + " is not an existing directory";
  if (!dos_path::IsUsableFileName(keys.listing)) return keys.listing + " is not a usable file name";
  return {};
}

void Start(AreaState& area, const AreasFile& file, const std::string& binary, const std::string& runDirectory,
           std::size_t index) {
  std::string why = FailedBefore(index);
  if (why.empty()) why = WhyNotListable(*area.keys);
  platform::child_start::AreaUser user;
  if (why.empty()) ChooseAreaUser(*area.keys, AreasFilePath, user, why);
  // A folder of its own: its report, its work place, a part file.
  const std::string folder = runDirectory + "/area-" + std::to_string(index + 1);
  if (why.empty() && !platform::child_start::MakeFolderFor(folder, user)) why = "no private folder " + folder;
  if (why.empty() && !platform::child_start::UserReaches(folder, user)) {
    why = "its user (uid " + std::to_string(user.uid) + ") cannot reach the folder " + folder +
          "; let TMPDIR name a folder others may pass through, such as /tmp";
  }
  if (!why.empty()) {
    Fail(area, why);
    return;
  }
  area.part = folder + "/report.json";
  std::vector<std::string> argv = {binary, "--report", area.part};
  if (!area.listingPart.empty()) argv.insert(argv.end(), {"--listing-part", area.listingPart});
  if (!WebFolder.empty()) {
    area.webPart = folder + "/web.json";
    argv.insert(argv.end(), {"--web-part", area.webPart});
  }
  for (const std::string& word : AreaCommandWords(*area.keys)) argv.push_back(word);
  bool ownWorkPlace = false;
  for (const auto& setting : area.keys->settings) {
    if (setting.first == "PKTMP" || setting.first == "TMPDIR") ownWorkPlace = true;
  }
  // A TMPDIR of its own on a drive of its own: the run's private PKTMP,
  // and so its work directory, go there rather than all into one $$FM$$
  // in a drive root (TMPDIR seldom lies on a BBS drive), where the areas
  // would wait for each other.
  std::string drives = file.drives;
  std::vector<std::pair<std::string, std::string>> changes;
  std::vector<std::string> removed;
  const std::string workPlace = folder + "/work";
  if (!ownWorkPlace && file.freeLetter != 0 && platform::child_start::MakeFolderFor(workPlace, user)) {
    drives += ";" + std::string(1, file.freeLetter) + "=" + workPlace + ":removable";
    changes.emplace_back("TMPDIR", workPlace);
  }
  changes.emplace_back("LUMVEK_DRIVES", drives);
  AreaUserEnvironment(user, changes, removed);
  for (const auto& setting : area.keys->settings) changes.push_back(setting);
  if (!ownWorkPlace) removed.push_back("PKTMP");
  std::string problem;
  area.processId = platform::child_start::SpawnAreaProcess(
      binary, argv, platform::child_start::EnvironmentWith(changes, removed), area.keys->startHost, user, problem);
  if (area.processId == 0) {
    area.stage = AreaState::Stage::Done;
    area.outcome.result = "did not start: " + problem;
    area.outcome.failed = true;
    return;
  }
  area.stage = AreaState::Stage::Running;
}

AreaState* ByProcess(int id) {
  for (AreaState& area : Areas) {
    if (area.processId == id && area.stage == AreaState::Stage::Running) return &area;
  }
  return nullptr;
}

void Finish(AreaState& area, const platform::child_start::AreaProcessEvent& event) {
  area.stage = AreaState::Stage::Done;
  area.outcome.ran = true;
  area.outcome.seconds = event.seconds;
  std::string bytes;
  std::string ignored;
  Json part = nullptr;
  if (platform::startup::ReadWholeHostFile(area.part, bytes, ignored)) part = Json::parse(bytes, nullptr, false);
  Json record;
  if (part.is_object() && part.contains("areas") && part["areas"].is_array() && !part["areas"].empty()) {
    record = part["areas"][0];
  }
  if (!record.is_object()) record = Json::object();
  record["name"] = area.keys->name;
  record["exitCode"] = event.signal == 0 ? Json(event.exitCode) : Json(nullptr);
  record["seconds"] = event.seconds;
  std::string fatal;
  if (record.contains("fatalError") && record["fatalError"].is_string()) fatal = record["fatalError"];
  if (event.signal != 0) fatal = "ended by signal " + std::to_string(event.signal);
  // A run that ended at start wrote no report: its one stderr line says why.
  if (fatal.empty() && event.exitCode != 0) fatal = area.lastError;
  record["fatalError"] = fatal.empty() ? Json(nullptr) : Json(fatal);
  if (!record.contains("files")) record["files"] = Json::array();
  if (record.contains("entries") && record["entries"].is_number_integer()) {
    area.outcome.entries = record["entries"];
    area.outcome.undescribed = record["undescribed"];
    area.outcome.notListed = record["notListed"];
    area.outcome.counted = true;
  }
  area.outcome.failed = event.signal != 0 || event.exitCode != 0;
  if (!area.outcome.failed) {
    area.outcome.result = "ok";
  } else if (!fatal.empty()) {
    area.outcome.result = "failed: " + fatal;
  } else {
    area.outcome.result = "failed: exit code " + std::to_string(event.exitCode);
  }
  area.outcome.report = std::move(record);
  // An area that failed keeps its pages as an earlier run built them.
  if (!area.outcome.failed && !area.webPart.empty() &&
      platform::startup::ReadWholeHostFile(area.webPart, bytes, ignored)) {
    area.site.fresh = web::ReadAreaPart(bytes, area.site.area.files);
  }
}

// A warning about the host rather than the area (the sandbox cannot
// start, the result store is not used): every area would say it.
bool IsRunWide(const std::string& line) {
  const std::string warning = std::string(run_state::kProgramName) + ": warning: ";
  if (!line.starts_with(warning)) return false;
  const std::string_view rest = std::string_view(line).substr(warning.size());
  return rest.starts_with(platform::sandbox::kSandboxCannotStart) ||
         rest.starts_with(platform::result_store::kStoreNotUsed);
}

void Handle(const platform::child_start::AreaProcessEvent& event) {
  AreaState* area = ByProcess(event.id);
  if (area == nullptr) return;
  const std::string prefix = "area " + area->keys->name + ": ";
  switch (event.kind) {
    case platform::child_start::AreaProcessEvent::Kind::OutLine:
      if (event.line.starts_with(kProcessing)) {
        ++area->processed;
      } else if (!event.line.empty() && !event.line.starts_with(std::string(run_state::kProgramName) + ": ")) {
        EraseProgress();
        console::WriteHostOutput(prefix + event.line + "\n");
      }
      break;
    case platform::child_start::AreaProcessEvent::Kind::ErrLine:
      if (!event.line.empty()) {
        const std::string own = std::string(run_state::kProgramName) + ": ";
        area->lastError = event.line.starts_with(own) ? event.line.substr(own.size()) : event.line;
      }
      if (IsRunWide(event.line) && !SaidOnce.insert(event.line).second) break;
      EraseProgress();
      console::WriteHostError((IsRunWide(event.line) ? "" : prefix) + event.line + "\n");
      break;
    case platform::child_start::AreaProcessEvent::Kind::Ended:
      Finish(*area, event);
      break;
  }
}

void WriteReport(const std::string& path) {
  Json report;
  report["program"] = std::string(run_state::kProgramName) + " " + std::string(run_state::kProgramVersion);
  report["areas"] = Json::array();
  for (const AreaState& area : Areas) report["areas"].push_back(area.outcome.report);
  std::string problem;
  const std::string text = report.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
  if (!platform::startup::ReplaceHostFile(path, text, problem)) {
    console::ReportHostWarning("the report cannot be written: " + problem);
  }
}

void WriteSite() {
  std::vector<web::BuiltArea> areas;
  // Copied, not moved: a watch's next pass writes the areas it did not run
  // again from what they gave before.
  for (AreaState& area : Areas) {
    area.site.area.name = area.keys->name;
    area.site.area.url = area.keys->url;
    if (!area.site.fresh) area.site.area.files.clear();
    areas.push_back(area.site);
  }
  std::string problem;
  if (!web::WriteSite(WebFolder, areas, problem)) {
    console::ReportHostWarning("the web index cannot be written: " + problem);
  }
}

// What one pass over the areas needs from the host.
struct Pass {
  std::string reportPath;
  std::string binary;
  std::string runDirectory;
  unsigned slots = 1;  // areas at once
};

// The paths and the slots of the pass, and the host made ready for the
// areas' processes; false after one line on stderr.
bool OpenPass(const AreasFile& file, const HostOptions& options, Pass& pass) {
  pass.reportPath = options.reportFile.empty() ? "" : platform::startup::AbsoluteHostPath(options.reportFile);
  pass.binary = platform::child_start::RunningBinaryPath();
  pass.runDirectory = platform::startup::MakeRunDirectory();
  if (pass.binary.empty() || pass.runDirectory.empty()) {
    console::ReportHostLine("no private directory for the areas' reports");
    return false;
  }
  platform::process::CatchStopSignals();
  // The areas' runs make their extraction cgroups beside this process's.
  platform::sandbox::OpenCgroupSubtree();
  pass.slots = options.areasAtOnce != 0 ? options.areasAtOnce
               : file.areasAtOnce != 0  ? file.areasAtOnce
                                        : platform::startup::CoreCount();
  return true;
}

// The areas' states for this pass: the chosen ones start afresh, the rest
// keep their last outcome.
void ChooseAreas(const AreasFile& file, const HostOptions& options, const std::vector<bool>& chosen) {
  if (Areas.size() != file.areas.size() || (!Areas.empty() && Areas[0].keys != &file.areas[0])) {
    // A new file: a watch's passes over the same file say a warning once.
    Areas.clear();
    SaidOnce.clear();
    for (const FileArea& keys : file.areas) {
      AreaState area;
      area.keys = &keys;
      area.outcome.report = NotRunRecord(keys, "not started: the run was stopped");
      Areas.push_back(std::move(area));
    }
  }
  AreasFilePath = options.areasFile;
  WebFolder = !options.webFolder.empty() ? platform::startup::AbsoluteHostPath(options.webFolder) : file.web;
  const auto isChosen = [&](std::size_t i) { return chosen.empty() || (i < chosen.size() && chosen[i]); };
  for (std::size_t i = 0; i < Areas.size(); ++i) {
    if (!isChosen(i)) {
      Areas[i].stage = AreaState::Stage::Done;
      Areas[i].inPass = false;
      continue;
    }
    AreaState fresh;
    fresh.keys = Areas[i].keys;
    fresh.outcome.report = NotRunRecord(*fresh.keys, "not started: the run was stopped");
    Areas[i] = std::move(fresh);
  }
}

// Each area's share of a listing, and the optional areas the plan skips.
void PlanPass(const AreasFile& file, const Pass& pass) {
  const std::vector<AreaPlan> plans = PlanAreas(file.areas, pass.runDirectory);
  for (std::size_t i = 0; i < Areas.size(); ++i) {
    if (!Areas[i].inPass) continue;
    Areas[i].listingPart = plans[i].listingPart;
    if (plans[i].skipped.empty()) continue;
    Areas[i].stage = AreaState::Stage::Done;
    Areas[i].outcome.result = "skipped: " + plans[i].skipped;
    Areas[i].outcome.report = NotRunRecord(*Areas[i].keys, "");
    Areas[i].outcome.report["fatalError"] = nullptr;
    Areas[i].outcome.report["skipped"] = plans[i].skipped;
  }
}

// The areas' processes, up to the pass's slots at once, until every area
// has ended or a stop was asked for; true when it was.
bool RunUntilDone(const AreasFile& file, const Pass& pass) {
  Progress = console::HostOutputTakesProgress();
  bool stopping = false;
  for (;;) {
    if (platform::process::InterruptRequested() && !stopping) {
      stopping = true;
      platform::child_start::StopAreaProcesses();
    }
    unsigned running = static_cast<unsigned>(platform::child_start::RunningAreaProcesses());
    for (std::size_t i = 0; i < Areas.size() && !stopping && running < pass.slots; ++i) {
      if (Areas[i].stage != AreaState::Stage::Waiting || !MayStart(i)) continue;
      Start(Areas[i], file, pass.binary, pass.runDirectory, i);
      if (Areas[i].stage == AreaState::Stage::Running) ++running;
    }
    EraseProgress();
    DrawProgress();
    if (platform::child_start::RunningAreaProcesses() == 0) {
      bool waiting = false;
      for (const AreaState& area : Areas) waiting = waiting || area.stage == AreaState::Stage::Waiting;
      if (!waiting || stopping) break;
      continue;
    }
    // Back to the top for each end (a slot is free) and at least every
    // kRedrawMs (the progress lines), however fast the lines come.
    const auto drawn = std::chrono::steady_clock::now();
    platform::child_start::AreaProcessEvent event;
    while (platform::child_start::NextAreaProcessEvent(event, kRedrawMs)) {
      Handle(event);
      if (event.kind == platform::child_start::AreaProcessEvent::Kind::Ended) break;
      if (std::chrono::steady_clock::now() - drawn >= std::chrono::milliseconds(kRedrawMs)) break;
    }
  }
  return stopping;
}

void ClosePass(const Pass& pass) {
  EraseProgress();
  platform::startup::RemoveRunDirectory(pass.runDirectory);
}

// The table on stdout, the report and the web index; true when every area
// of the pass ended with 0 and no stop was asked for.
bool ReportPass(const Pass& pass, bool stopped) {
  bool anyFailed = false;
  std::vector<AreaOutcome> outcomes;
  std::vector<std::string> names;
  for (AreaState& area : Areas) {
    if (!area.inPass) continue;
    if (area.stage == AreaState::Stage::Waiting) {
      area.outcome.result = "not started";
      area.outcome.failed = true;
    }
    anyFailed = anyFailed || area.outcome.failed;
    outcomes.push_back(area.outcome);
    names.push_back(area.keys->name);
  }
  console::WriteHostOutput(AreasTable(names, outcomes));
  if (!pass.reportPath.empty()) WriteReport(pass.reportPath);
  // A stopped run leaves the site as it was.
  if (!WebFolder.empty() && !stopped) WriteSite();
  return !anyFailed && !stopped;
}

}  // namespace

bool LoadAreasFile(const HostOptions& options, AreasFile& file) {
  std::string text;
  std::string problem;
  if (!platform::startup::ReadWholeHostFile(options.areasFile, text, problem)) {
    console::ReportHostLine("cannot read the areas file " + problem);
    return false;
  }
  if (!ReadAreasFile(text, options.areasFile, file, problem)) {
    console::ReportHostLine(problem);
    return false;
  }
  return true;
}

int RunAreas(const HostOptions& options) {
  AreasFile file;
  if (!LoadAreasFile(options, file)) return platform::kFatalExitCode;
  return RunAreaPass(file, options, {});
}

int RunAreaPass(const AreasFile& file, const HostOptions& options, const std::vector<bool>& chosen) {
  Pass pass;
  if (!OpenPass(file, options, pass)) return platform::kFatalExitCode;
  ChooseAreas(file, options, chosen);
  PlanPass(file, pass);
  const bool stopped = RunUntilDone(file, pass);
  ClosePass(pass);
  return ReportPass(pass, stopped) ? 0 : platform::kFatalExitCode;
}

}  // namespace areas
