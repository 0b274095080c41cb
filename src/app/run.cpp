#include "app/run.h"

#include <cstdlib>
#include <string>
#include <string_view>

#include "app/command_line.h"
#include "app/fatal_error.h"
#include "app/listing_file.h"
#include "app/parallel_run.h"
#include "app/run_summary.h"
#include "app/settings.h"
#include "archive/description_extraction.h"
#include "archive/extractor_location.h"
#include "console/console.h"
#include "fs/file_list.h"
#include "fs/file_sort.h"
#include "fs/work_directory.h"
#include "listing/entry_writer.h"
#include "listing/text_format.h"
#include "platform/child_process.h"
#include "platform/clock.h"
#include "platform/drives.h"
#include "platform/sandbox_helper.h"
#include "platform/startup.h"

namespace app {

using listing::Text;

namespace {

constexpr std::uint8_t kStatusAttribute = 0x4F;
constexpr std::uint8_t kNormalAttribute = 0x07;
constexpr std::uint8_t kSeparatorLength = 78;
constexpr std::string_view kColumnHeadings = "NAME             SIZE  DATE      DESCRIPTION";
constexpr std::string_view kTotalsPicture = "###,###,###,###";

void StartConsole() {
  console::StartConsole();
  console::CalibrateDelay();
  platform::Randomize();
  console::FlushKeyboard();
}

Text GroupedNumber(std::int64_t number) {
  return listing::ApplyPicture(listing::IntToText(number, 10, false), kTotalsPicture);
}

void WriteHeader() {
  const Text separator = listing::CharString('-', kSeparatorLength);
  WriteListingLine(RunSettings.title);
  WriteListingLine("");
  WriteListingLine(separator);
  WriteListingLine(kColumnHeadings);
  WriteListingLine(separator);
}

// Free space of the drive the file path names; -1 for an invalid drive.
std::int64_t FreeSpaceOfFilePath() {
  const auto& path = RunSettings.filePath;
  if (path.empty()) return -1;
  int number = static_cast<unsigned char>(path[0]) - 0x40;
  if (number < 1 || number > 26) return -1;
  return platform::GetFreeSpace(static_cast<std::uint8_t>(number));
}

void WriteTrailer() {
  const Text separator = listing::CharString('-', kSeparatorLength);
  WriteListing("\r\n");
  WriteListingLine(separator);
  WriteListingLine(listing::IntToText(EntryCount, 5, false) + " files, using " + GroupedNumber(EntryBytes) + " bytes");
  WriteListingLine(GroupedNumber(FreeSpaceOfFilePath()) + " bytes free");
  WriteListingLine(separator);
}

// The scan's 4096 limit leaves the rest of a large area out; the sysop
// sees how many.
void ReportEntriesLeftOut() {
  const int leftOut = fs::EntriesLeftOutByLimit();
  if (leftOut <= 0) return;
  console::ConsoleOut("Only " + listing::IntToText(fs::kMaxFileRecords, 0, false) + " files are listed in one run: " +
                      listing::IntToText(leftOut, 0, false) + " entries left out\r\n");
}

// Every entry in list order: the candidates get their entry, described or
// not.
void ListEntries(const fs::FileList& files) {
  if (const unsigned jobs = platform::ExtractorJobs(); jobs > 1) {
    ListEntriesInParallel(files, jobs);
    return;
  }
  for (const fs::FileRecord* record = files.head; record != nullptr; record = record->next) {
    platform::ExitIfInterrupted();
    if (!archive::IsCandidate(RunSettings.filePath, *record)) continue;
    if (archive::ExtractDescription()) {
      listing::WriteDescribedEntry();
      continue;
    }
    ++UndescribedCount;
    if (RunSettings.includeUndescribed) listing::WriteUndescribedEntry();
  }
}

// Which sandbox the extractors run in, as the kernel allows it now.
std::string SandboxLine() {
  std::string problem;
  if (!platform::StartSandbox(problem)) return "Extractor sandbox: none (" + problem + ")";
  return std::string("Extractor sandbox: ") + platform::SandboxModeName();
}

// The two answers a Linux user tries first, taken as the first argument
// (what follows is not read) before anything else of the run, so they work
// whatever the drive table says; anywhere else they are ordinary words.
void AnswerHostConventions(int argc, char** argv) {
  if (argc < 2 || argv[1] == nullptr) return;
  const std::string_view first = argv[1];
  if (first == "--help") ShowHelp(0);
  if (first == "--version") {
    console::WriteStandardLine(BannerText());
    console::WriteStandardLine(SandboxLine());
    std::exit(0);
  }
}

}  // namespace

void LayOutScreen() {
  console::BeginFullScreen();
  console::SetTextAttribute(kNormalAttribute);
  console::ClearWindow();
  console::WriteAt(1, 1, kStatusAttribute, listing::Center(BannerText(), 80));
  console::WriteAt(2, 1, kStatusAttribute, listing::Center("Commandline : " + listing::UpperCase(CommandTail), 80));
  console::SetOutputWindow(1, 3, console::ScreenColumns(), console::ScreenRows());
}

int Run(int argc, char** argv) {
  StartConsole();
  AnswerHostConventions(argc, argv);
  std::string problem;
  if (!platform::StartPlatform(problem)) {
    console::ReportFatal(problem);
    return 255;
  }
  ParseCommandLine(platform::CommandTailFromArguments(argc, argv));
  ArmExitCleanup();
  archive::LocateArchivers();
  fs::PrepareWorkDirectory();
  LayOutScreen();
  OpenListing();
  if (!RunSettings.title.empty()) WriteHeader();

  fs::FileList files;
  fs::InitFileList(files);
  fs::ScanDirectory(RunSettings.filePath, files);
  ReportEntriesLeftOut();
  fs::ChooseComparator(RunSettings.sortKey, files);
  fs::SortFileList(files);
  ListEntries(files);

  // A stop asked for during the run ends it here, through the exit
  // clean-up, rather than with a trailer that claims a complete run.
  platform::ExitIfInterrupted();
  if (!RunSettings.title.empty()) WriteTrailer();
  CloseListing();
  fs::FreeFileList(files);
  platform::ExitIfInterrupted();
  ReportRunSummary();
  return 0;
}

}  // namespace app
