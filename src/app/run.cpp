#include "app/run.h"

#include <cstdlib>
#include <string>
#include <string_view>

#include "app/command_line.h"
#include "app/exit_cleanup.h"
#include "app/parallel_run.h"
#include "app/run_summary.h"
#include "archive/description_extraction.h"
#include "archive/extractor_check.h"
#include "archive/extractor_location.h"
#include "areas/areas_run.h"
#include "areas/areas_watch.h"
#include "areas/host_options.h"
#include "console/console.h"
#include "fs/file_list.h"
#include "fs/file_sort.h"
#include "fs/work_directory.h"
#include "platform/child_start/child_process.h"
#include "platform/file_system/attributes.h"
#include "platform/file_system/directory_cache.h"
#include "platform/file_system/drives.h"
#include "platform/process/clock.h"
#include "platform/process/stop_signals.h"
#include "platform/result_store/result_store.h"
#include "platform/sandbox/extraction_bounds.h"
#include "platform/sandbox/sandbox_helper.h"
#include "platform/startup/host_files.h"
#include "platform/startup/startup.h"
#include "report/run_report.h"
#include "report/run_site.h"
#include "run_state/fatal_error.h"
#include "run_state/listing_file.h"
#include "run_state/settings.h"
#include "text/text_format.h"

namespace app {

using text::Text;

namespace {

constexpr std::uint8_t kStatusAttribute = 0x4F;
constexpr std::uint8_t kNormalAttribute = 0x07;
constexpr std::uint8_t kSeparatorLength = 78;
constexpr std::string_view kColumnHeadings = "NAME             SIZE  DATE      DESCRIPTION";
constexpr std::string_view kTotalsPicture = "###,###,###,###";

void StartConsole() {
  console::StartConsole();
  console::CalibrateDelay();
  platform::process::Randomize();
  console::FlushKeyboard();
}

Text GroupedNumber(std::int64_t number) {
  return text::ApplyPicture(text::IntToText(number, 10, false), kTotalsPicture);
}

void WriteHeader() {
  const Text separator = text::CharString('-', kSeparatorLength);
  run_state::WriteListingLine(run_state::RunSettings.title);
  run_state::WriteListingLine("");
  run_state::WriteListingLine(separator);
  run_state::WriteListingLine(kColumnHeadings);
  run_state::WriteListingLine(separator);
}

// Free space of the drive the file path names; -1 for an invalid drive.
std::int64_t FreeSpaceOfFilePath() {
  const auto& path = run_state::RunSettings.filePath;
  if (path.empty()) return -1;
  int number = static_cast<unsigned char>(path[0]) - 0x40;
  if (number < 1 || number > 26) return -1;
  return platform::file_system::GetFreeSpace(static_cast<std::uint8_t>(number));
}

void WriteTrailer() {
  const Text separator = text::CharString('-', kSeparatorLength);
  run_state::WriteListing("\r\n");
  run_state::WriteListingLine(separator);
  run_state::WriteListingLine(text::IntToText(run_state::EntryCount, 5, false) + " files, using " +
                              GroupedNumber(run_state::EntryBytes) + " bytes");
  run_state::WriteListingLine(GroupedNumber(FreeSpaceOfFilePath()) + " bytes free");
  run_state::WriteListingLine(separator);
}

// Every entry in list order: the candidates get their entry, described or
// not, with up to LUMVEK_JOBS extractors (one by default) running ahead.
void ListEntries(const fs::FileList& files) {
  ListEntriesWithJobs(files, platform::child_start::ExtractorJobs());
}

// The sandbox's helper ended under LUMVEK_SANDBOX=require: the run stops
// rather than go on in the fallback.
[[noreturn]] void StopOnLostSandbox() {
  run_state::FatalError("The extractors' sandbox ended", "LUMVEK_SANDBOX=require");
}

// Which sandbox the extractors run in, as the kernel allows it now.
std::string SandboxLine() {
  std::string problem;
  if (!platform::sandbox::StartSandbox(problem)) return "Extractor sandbox: none (" + problem + ")";
  return std::string("Extractor sandbox: ") + platform::sandbox::SandboxModeName();
}

// How each extraction's memory and processes are bounded here.
std::string BoundsLine() {
  const platform::child_start::ChildLimits limits = platform::child_start::CurrentChildLimits();
  return std::string("Extractor bounds: ") + platform::sandbox::ExtractionBoundsName() + " (" +
         std::to_string(limits.memoryBytes) + " bytes of memory, " + std::to_string(limits.processes) + " processes)";
}

// The two answers a Linux user tries first, taken as the first argument
// (what follows is not read) before anything else of the run, so they work
// whatever the drive table says. Any other DOS word (after the options of
// host_options.h) that begins with "--" (a typo such as --vesion, an option
// of another tool, or one of the two in another place) is refused before a listing run could take it for an area.
void AnswerHostConventions(int argc, char** argv, int firstDosWord) {
  if (argc < 2 || argv[1] == nullptr) return;
  const std::string_view first = argv[1];
  if (first == "--help") ShowHostHelp();
  if (first == "--version") {
    console::WriteStandardLine(BannerText());
    console::WriteStandardLine(SandboxLine());
    console::WriteStandardLine(BoundsLine());
    console::WriteStandardLine("Result store: " + platform::result_store::ResultStoreLocation());
    std::exit(0);
  }
  for (int i = firstDosWord; i < argc && argv[i] != nullptr; ++i) {
    const std::string_view word = argv[i];
    if (!word.starts_with("--")) continue;
    const bool known = word == "--help" || word == "--version";
    run_state::StopAtStart(std::string(word) + (known ? " is taken only as the first word" : ": no such option") +
                           "; lumvek --help shows the switches");
  }
}

}  // namespace

void LayOutScreen() {
  console::BeginFullScreen();
  console::SetTextAttribute(kNormalAttribute);
  console::ClearWindow();
  console::WriteAt(1, 1, kStatusAttribute, text::Center(BannerText(), 80));
  console::WriteAt(2, 1, kStatusAttribute,
                   text::Center("Commandline : " + text::UpperCase(run_state::CommandTail), 80));
  console::SetOutputWindow(1, 3, console::ScreenColumns(), console::ScreenRows());
}

int Run(int argc, char** argv) {
  StartConsole();
  std::string problem;
  areas::HostOptions options;
  if (!areas::ReadHostOptions(argc, argv, options, problem)) run_state::StopAtStart(problem);
  AnswerHostConventions(argc, argv, options.firstDosWord);
  if (!options.areasFile.empty()) return options.watch ? areas::WatchAreas(options) : areas::RunAreas(options);
  if (!platform::startup::StartPlatform(problem)) run_state::StopAtStart(problem);
  ParseCommandLine(
      platform::startup::CommandTailFromArguments(argc - options.firstDosWord + 1, argv + options.firstDosWord - 1));
  if (!CommandLineRefusal().empty()) run_state::StopAtStart(CommandLineRefusal());
  if (!options.reportFile.empty()) report::StartRunReport(options.reportFile);
  const std::string webFolder = options.webFolder.empty() ? "" : platform::startup::AbsoluteHostPath(options.webFolder);
  if (!webFolder.empty() || !options.webPart.empty()) report::StartSiteRecords();
  run_state::SetListingPart(options.listingPart, options.partFile);
  ArmExitCleanup();
  platform::sandbox::SetSandboxLostNotice(StopOnLostSandbox);
  platform::result_store::StartResultStore();
  // The scan reads a listed file's DOS bits from the store while the file
  // keeps the change time they were read under.
  if (platform::result_store::ResultStoreInUse()) {
    platform::file_system::UseDosBitsMemory(
        {&platform::result_store::FindDosBits, &platform::result_store::KeepDosBits});
  }
  archive::LocateExtractors();
  if (std::string refused; !archive::ReportExtractors(refused)) run_state::StopAtStart(refused);
  fs::PrepareWorkDirectory();
  // Without a work directory no archive could give its description: the
  // run stops before the listing is touched rather than list them all as
  // undescribed.
  if (const std::string unusable = fs::WorkDirectoryProblem(); !unusable.empty()) run_state::StopAtStart(unusable);
  LayOutScreen();
  run_state::OpenListing(fs::WorkDirPath);
  if (!run_state::RunSettings.title.empty()) WriteHeader();

  fs::FileList files;
  fs::InitFileList(files);
  // The listing is of the area as its scan found it: an archive no child
  // has run for since is not looked at again.
  platform::file_system::TrustLooksWhileNothingChanges(true);
  fs::ScanDirectory(run_state::RunSettings.filePath, files);
  archive::NoteScanEnded(platform::file_system::TrustedChangeMark());
  fs::ChooseComparator(run_state::RunSettings.sortKey, files);
  fs::SortFileList(files);
  report::RecordScannedFiles(files);
  ListEntries(files);
  archive::NoteScanEnded(0);
  platform::file_system::TrustLooksWhileNothingChanges(false);

  // A stop asked for during the run ends it here, through the exit
  // clean-up, rather than with a trailer that claims a complete run.
  platform::process::ExitIfInterrupted();
  if (!run_state::RunSettings.title.empty()) WriteTrailer();
  run_state::CloseListing();
  fs::FreeFileList(files);
  platform::result_store::FinishResultStore();
  platform::process::ExitIfInterrupted();
  report::NoteRunEnd();
  ReportRunSummary();
  report::WriteRunSite(webFolder, options.webPart);
  return 0;
}

}  // namespace app
