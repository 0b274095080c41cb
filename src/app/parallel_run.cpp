#include "app/parallel_run.h"

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "app/candidate_entry.h"
#include "app/run_summary.h"
#include "archive/description_extraction.h"
#include "archive/description_ranking.h"
#include "archive/extractor_location.h"
#include "archive/stored_extraction.h"
#include "dos_path/dos_operations.h"
#include "dos_path/path_helpers.h"
#include "fs/work_directory.h"
#include "listing/entry_writer.h"
#include "platform/extractors/program_exec.h"
#include "platform/file_system/directory_cache.h"
#include "platform/file_system/files.h"
#include "platform/process/stop_signals.h"
#include "platform/sandbox/sandbox_copy_out.h"
#include "platform/sandbox/sandbox_helper.h"
#include "platform/startup/startup.h"
#include "report/run_report.h"
#include "run_state/current_file.h"
#include "run_state/settings.h"
#include "text/text_format.h"

namespace app {

namespace {

using text::PathText;

struct Job {
  const fs::FileRecord* record = nullptr;
  int slot = 0;
  std::string program;
  std::string commandLine;
  // The file in hand as the candidate test left it, for the loop's turn.
  platform::file_system::SearchRecord found;
  PathText path;
  file_type::ArchiveType type{};
  platform::result_store::ArchiveState look;  // the store's look at the file, before its child
};

// An entry the look ahead tested that needs no child: not a candidate, or
// one the result store answers. The loop takes the test's answer rather
// than looking the file up and asking the store again.
struct Foreseen {
  const fs::FileRecord* record = nullptr;
  bool candidate = false;
  platform::file_system::SearchRecord found;
  PathText path;
  file_type::ArchiveType type{};
  archive::KeptExtraction kept;
};
// Entries tested ahead and kept at most: a long stretch the store answers
// holds no more than these.
constexpr std::size_t kMostForeseen = 64;

std::deque<Job> Ahead;                 // started, in list order
std::deque<Foreseen> Tested;           // tested ahead with no child, in list order
std::vector<int> FreeSlots;            // slots with no child
const Job* InHand = nullptr;           // the job of the entry the loop is at
bool InHandTaken = false;              // its child ended and its slot given back
const fs::FileRecord* Next = nullptr;  // the first entry not yet looked at
unsigned Slots = 0;                    // extractors running ahead at most
bool JobFoldersMade = false;           // made at the first start: a run the store answers makes none

PathText JobDirectory(int slot) {
  return dos_path::JoinPath(fs::WorkDirPath, "JOB" + text::IntToText(slot, 0, false));
}

// What the extraction of the entry will ask for, foreseen by the
// candidate test; the file in hand stays as it was. An entry the result
// store answers needs no child: its test is kept for the loop's turn, as
// is a refusal.
bool ForeseeCommand(const fs::FileRecord& record, Job& job) {
  const platform::file_system::SearchRecord keptFile = run_state::FoundFile;
  const PathText keptPath = run_state::CurrentArchivePath;
  const file_type::ArchiveType keptType = run_state::CurrentArchiveType;
  archive::KeptExtraction keptLook = std::move(archive::KeptInHand);
  archive::KeptInHand = {};
  const bool candidate = archive::IsCandidate(run_state::RunSettings.filePath, record);
  bool foreseen = candidate && !archive::KeptInHand.hit;
  if (!candidate || archive::KeptInHand.hit) {
    Tested.push_back({&record, candidate, run_state::FoundFile, run_state::CurrentArchivePath,
                      run_state::CurrentArchiveType, std::move(archive::KeptInHand)});
  }
  if (foreseen) {
    const PathText* extractor = archive::ExtractorPathFor(run_state::CurrentArchiveType);
    foreseen = extractor != nullptr && dos_path::FileExists(*extractor);
    if (foreseen) {
      job.program = std::string(*extractor);
      job.commandLine = std::string(archive::CommandVerbFor(run_state::CurrentArchiveType)) +
                        std::string(run_state::CurrentArchivePath) + std::string(archive::kDescriptionPatterns);
      job.found = run_state::FoundFile;
      job.path = run_state::CurrentArchivePath;
      job.type = run_state::CurrentArchiveType;
      job.look = archive::KeptInHand.state;
    }
  }
  archive::KeptInHand = std::move(keptLook);
  run_state::FoundFile = keptFile;
  run_state::CurrentArchivePath = keptPath;
  run_state::CurrentArchiveType = keptType;
  return foreseen;
}

std::size_t RunningCount() {
  return Ahead.size() - (InHand != nullptr && InHandTaken ? 1 : 0);
}

// Starts extractors for the candidates not yet looked at until `Slots`
// are running; none once a stop is asked for, which ends the run at the
// entry in hand.
void StartAhead() {
  while (!platform::process::InterruptRequested() && RunningCount() < Slots && Next != nullptr &&
         Tested.size() < kMostForeseen) {
    Job job;
    job.record = Next;
    Next = Next->next;
    if (!ForeseeCommand(*job.record, job)) continue;
    const std::uint64_t foundUnder = platform::file_system::TrustedChangeMark();
    if (!JobFoldersMade) {
      // Made only now, so that a run whose every entry the store answers
      // changes nothing and its scan's look at each file holds.
      for (unsigned slot = 1; slot <= Slots; ++slot) {
        platform::file_system::MakeDirectory(JobDirectory(static_cast<int>(slot)));
      }
      JobFoldersMade = true;
    }
    job.slot = FreeSlots.back();
    FreeSlots.pop_back();
    archive::HandDownDescriptionRanking();
    platform::extractors::StartProgram(job.slot, job.program, job.commandLine, JobDirectory(job.slot));
    // A child in the sandbox reaches none of the host's files: its start
    // leaves the extractor as the test found it.
    if (platform::sandbox::SandboxActive()) archive::NoteExtractorFoundAtStart(job.program, foundUnder);
    Ahead.push_back(std::move(job));
  }
}

// The extraction's run: the child started ahead for this very command,
// else the sequential run.
bool TakeStartedRun(std::string_view program, std::string_view commandLine) {
  if (InHand == nullptr || InHandTaken || program != InHand->program || commandLine != InHand->commandLine) {
    return archive::RunExtractorToItsEnd(program, commandLine);
  }
  archive::RunExtractor("", commandLine);  // the "Processing --> " line alone
  platform::extractors::WaitProgram(InHand->slot);
  const bool ranToItsEnd = platform::extractors::LastChildEndedByItself(InHand->slot);
  platform::sandbox::PassHandedBack(InHand->slot, 0);
  const bool moved = platform::extractors::LastChildLeftItsDirectory(InHand->slot) ||
                     platform::extractors::MoveDirectoryContents(JobDirectory(InHand->slot), fs::WorkDirPath);
  InHandTaken = true;
  // The slot is free before the entry's description work, so that work
  // overlaps a full set of children.
  FreeSlots.push_back(InHand->slot);
  StartAhead();
  return ranToItsEnd && moved;
}

// Whether the loop's entry is a candidate; for an entry with a job the
// test made when the job started holds (its child extracts the file as it
// was then), and so does the test ahead of an entry that needed none, so
// the file in hand is taken from it rather than looked up and read again.
bool IsCandidateInHand(const fs::FileRecord& record) {
  if (InHand == nullptr && !Tested.empty() && Tested.front().record == &record) {
    Foreseen& tested = Tested.front();
    run_state::FoundFile = tested.found;
    run_state::CurrentArchivePath = tested.path;
    run_state::CurrentArchiveType = tested.type;
    archive::KeptInHand = std::move(tested.kept);
    const bool candidate = tested.candidate;
    Tested.pop_front();
    return candidate;
  }
  if (InHand == nullptr) return archive::IsCandidate(run_state::RunSettings.filePath, record);
  run_state::FoundFile = InHand->found;
  run_state::CurrentArchivePath = InHand->path;
  run_state::CurrentArchiveType = InHand->type;
  archive::TakeLook(InHand->look);
  return true;
}

// The entry's job, taken or not, gives its slot back.
void FinishInHand() {
  if (InHand == nullptr) return;
  if (!InHandTaken) {
    platform::extractors::EndProgram(InHand->slot);
    FreeSlots.push_back(InHand->slot);
  }
  Ahead.pop_front();
  InHand = nullptr;
}

}  // namespace

void ListEntriesWithJobs(const fs::FileList& files, unsigned slots) {
  FreeSlots.clear();
  for (int slot = static_cast<int>(slots); slot >= 1; --slot) FreeSlots.push_back(slot);
  JobFoldersMade = false;
  Tested.clear();
  Next = files.head;
  Slots = slots;
  InHand = nullptr;
  for (const fs::FileRecord* record = files.head; record != nullptr; record = record->next) {
    platform::process::ExitIfInterrupted();
    StartAhead();
    InHand = !Ahead.empty() && Ahead.front().record == record ? &Ahead.front() : nullptr;
    InHandTaken = false;
    const bool candidate = IsCandidateInHand(*record);
    report::NoteCandidate(*record, candidate);
    if (!candidate) {
      FinishInHand();
      NoteNotListed(*record);
      continue;
    }
    const bool described = archive::ExtractDescription(TakeStartedRun);
    report::NoteDescription(described);
    FinishInHand();
    WriteCandidateEntry(described);
  }
}

}  // namespace app
