#include "run_state/listing_file.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>

#include "console/console.h"
#include "dos_path/dos_operations.h"
#include "dos_path/path_helpers.h"
#include "platform/file_system/files.h"
#include "platform/file_system/replacement.h"
#include "platform/file_system/run_lock.h"
#include "run_state/fatal_error.h"
#include "run_state/settings.h"

namespace run_state {

namespace {

[[noreturn]] void WriteFailed();

constexpr std::int64_t kEndOfFileWindow = 128;
constexpr char kCtrlZ = 0x1A;
// The listing goes out in writes of this much (a night's listing of a
// large area in a few dozen writes).
constexpr std::size_t kBufferSize = 64 * 1024;
constexpr std::size_t kCopyBytes = 4096;

struct ListingStream {
  bool open = false;
  platform::DosError error = platform::kNoError;  // of the first failed write
  // The file ends in a line without its line end: CR LF goes first.
  bool lineEndPending = false;
  platform::file_system::FileHandle handle = 0;
  std::string buffer;
};

ListingStream Listing;
text::PathText ListingPath;
// The handle that holds the run's lock on the listing, open until its close.
bool LockHandleOpen = false;
// The listing replaces the old one (/o) at the close, and only then.
bool Replacing = false;
// How far the listing got, for the message of a run stopped early.
enum class Stage : std::uint8_t { NotOpen, Open, Closed };
Stage ListingStage = Stage::NotOpen;
platform::file_system::FileHandle LockHandle = 0;
ListingPart Part = ListingPart::Own;
std::string PartFile;
// The run writes the part file, not the listing, which stays as it was.
bool WritingPart = false;

bool Flush() {
  if (Listing.error != platform::kNoError) return false;
  if (Listing.buffer.empty()) return true;
  std::uint32_t written = 0;
  auto count = static_cast<std::uint32_t>(Listing.buffer.size());
  platform::DosError error = platform::file_system::WriteFile(Listing.handle, Listing.buffer.data(), count, written);
  // A short write is what DOS gives on a full disk.
  if (error == platform::kNoError && written != count) error = platform::kDiskFull;
  Listing.error = error;
  Listing.buffer.clear();
  return error == platform::kNoError;
}

platform::DosError Seek(platform::file_system::FileHandle handle, std::int64_t offset,
                        platform::file_system::SeekOrigin origin) {
  std::int64_t position = 0;
  return platform::file_system::SeekFile(handle, offset, origin, position);
}

// Positions the stream for appending: at the first Ctrl-Z of the last 128
// bytes, cutting the file there, or else at its end. `lineEndPending`
// tells whether what is left ends in a line without its LF.
platform::DosError PrepareAppend(platform::file_system::FileHandle handle, bool& lineEndPending) {
  lineEndPending = false;
  std::int64_t size = 0;
  if (platform::DosError error = platform::file_system::GetFileSize(handle, size); error != platform::kNoError)
    return error;
  std::int64_t start = std::max<std::int64_t>(0, size - kEndOfFileWindow);
  if (platform::DosError error = Seek(handle, start, platform::file_system::SeekOrigin::Start);
      error != platform::kNoError) {
    return error;
  }
  std::array<char, kEndOfFileWindow> tail{};
  std::uint32_t read = 0;
  auto wanted = static_cast<std::uint32_t>(size - start);
  if (platform::DosError error = platform::file_system::ReadFile(handle, tail.data(), wanted, read);
      error != platform::kNoError) {
    return error;
  }
  if (read != wanted) return platform::kReadFault;
  auto mark = std::find(tail.begin(), tail.begin() + read, kCtrlZ);
  std::int64_t end = start + (mark - tail.begin());
  if (end < size) {
    std::uint32_t written = 0;
    if (platform::DosError error = Seek(handle, end, platform::file_system::SeekOrigin::Start);
        error != platform::kNoError) {
      return error;
    }
    if (platform::DosError error = platform::file_system::WriteFile(handle, nullptr, 0, written);
        error != platform::kNoError) {
      return error;
    }
  }
  if (end == 0) return platform::kNoError;
  char last = 0;
  if (end > start) {
    last = tail[static_cast<std::size_t>(end - start - 1)];
  } else {
    // The mark opens the window: the byte before it lies further back.
    if (platform::DosError error = Seek(handle, end - 1, platform::file_system::SeekOrigin::Start);
        error != platform::kNoError) {
      return error;
    }
    if (platform::DosError error = platform::file_system::ReadFile(handle, &last, 1, read); error != platform::kNoError)
      return error;
    if (read != 1) return platform::kReadFault;
  }
  lineEndPending = last != '\n';
  return Seek(handle, end, platform::file_system::SeekOrigin::Start);
}

void NoteWaitForListing() {
  NoteWaitForAnotherRun(ListingPath);
}

// Takes the run's lock on the listing before anything looks at it or cuts
// it, so that a second run on the same listing neither truncates nor
// writes into the lines of the first. A listing that is not there yet is
// made empty for the lock; `created` tells. When the file cannot be opened
// at all, no lock is taken and the open that follows reports why.
void LockListing(const text::PathText& outputFile, bool& created) {
  created = false;
  platform::DosError error = platform::kNoError;
  for (int attempt = 0; attempt < 4; ++attempt) {
    error = platform::file_system::OpenFile(outputFile, platform::file_system::AccessMode::Read, LockHandle);
    if (error != platform::kFileNotFound) break;
    error = platform::file_system::CreateNewFile(outputFile, 0, LockHandle);
    created = error == platform::kNoError;
    if (error != platform::kFileExists) break;
  }
  if (error != platform::kNoError) return;
  LockHandleOpen = true;
  const platform::file_system::LockOutcome outcome =
      platform::file_system::LockOpenFile(LockHandle, NoteWaitForListing);
  if (outcome == platform::file_system::LockOutcome::TimedOut) {
    platform::file_system::CloseFile(LockHandle);
    LockHandleOpen = false;
    FatalError("Can NOT create Description file", std::string(ListingPath) + ": in use by another run");
  }
}

// The lock, on the file the path names once it is held: a run that waited
// may find the listing replaced by the one it waited for (an /o run
// renames its new listing over the old), and then locks that one.
void LockCurrentListing(const text::PathText& outputFile, bool& created) {
  for (int attempt = 0; attempt < 8; ++attempt) {
    LockListing(outputFile, created);
    if (!LockHandleOpen || platform::file_system::IsFileAtPath(LockHandle, outputFile)) return;
    platform::file_system::CloseFile(LockHandle);
    LockHandleOpen = false;
  }
}

void ReleaseListingLock() {
  if (!LockHandleOpen) return;
  platform::file_system::CloseFile(LockHandle);
  LockHandleOpen = false;
}

// Closes the stream; a new listing takes the old one's place when it is
// complete, and is dropped otherwise.
platform::DosError CloseAndReplace(bool complete) {
  Listing.open = false;
  if (!Replacing) {
    platform::file_system::CloseFile(Listing.handle);
    return platform::kNoError;
  }
  Replacing = false;
  if (complete) return platform::file_system::FinishReplacement(Listing.handle);
  platform::file_system::DropReplacement(Listing.handle);
  return platform::kNoError;
}

[[noreturn]] void WriteFailed() {
  FatalError("Can NOT write Description file", FailureDetail(ListingPath, Listing.error));
}

[[noreturn]] void CannotCreate(platform::DosError error) {
  ReleaseListingLock();
  FatalError("Can NOT create Description file", FailureDetail(ListingPath, error));
}

// The part file (under the listing's lock): the first part starts it
// empty, a middle one appends to it.
void OpenPartFile() {
  platform::file_system::FileHandle handle = 0;
  bool lineEndPending = false;
  platform::DosError error = platform::file_system::OpenHostFile(PartFile, Part == ListingPart::First, handle);
  if (error == platform::kNoError && Part == ListingPart::Middle) {
    error = PrepareAppend(handle, lineEndPending);
    if (error != platform::kNoError) platform::file_system::CloseFile(handle);
  }
  if (error != platform::kNoError) CannotCreate(error);
  WritingPart = true;
  Listing = ListingStream{true, platform::kNoError, lineEndPending, handle, {}};
}

// The new listing of the last part starts with what the parts before it
// wrote, and this run appends to that.
platform::DosError TakePartFile(platform::file_system::FileHandle listing, bool& lineEndPending) {
  platform::file_system::FileHandle part = 0;
  platform::DosError error = platform::file_system::OpenHostFile(PartFile, false, part);
  if (error != platform::kNoError) return error;
  char buffer[kCopyBytes];
  for (std::uint32_t got = 0; error == platform::kNoError;) {
    error = platform::file_system::ReadFile(part, buffer, sizeof buffer, got);
    if (error != platform::kNoError || got == 0) break;
    std::uint32_t written = 0;
    error = platform::file_system::WriteFile(listing, buffer, got, written);
    if (error == platform::kNoError && written != got) error = platform::kDiskFull;
  }
  platform::file_system::CloseFile(part);
  return error == platform::kNoError ? PrepareAppend(listing, lineEndPending) : error;
}

}  // namespace

void SetListingPart(ListingPart part, std::string partFile) {
  Part = part;
  PartFile = std::move(partFile);
}

void OpenListing(std::string_view spareDirectory) {
  Settings& settings = RunSettings;
  // The full path now, while the directory a relative name means is current.
  ListingPath = dos_path::ExpandPath(settings.outputFile);
  bool created = false;
  LockCurrentListing(settings.outputFile, created);
  if (Part == ListingPart::First || Part == ListingPart::Middle) {
    OpenPartFile();
    Listing.buffer.reserve(kBufferSize);
    ListingStage = Stage::Open;
    return;
  }
  if (Part == ListingPart::Last || Part == ListingPart::Whole) settings.overwrite = true;
  if (created || !dos_path::FileExists(settings.outputFile)) settings.overwrite = true;
  platform::file_system::FileHandle handle = 0;
  bool lineEndPending = false;
  platform::DosError error = platform::kNoError;
  // Only a listing that was there before is worth keeping whole.
  Replacing = settings.overwrite && !created;
  if (Replacing) {
    error = platform::file_system::StartReplacement(settings.outputFile, spareDirectory, handle);
    // Gone since the lock was tried: there is nothing to keep.
    if (error == platform::kFileNotFound) Replacing = false;
  }
  if (!Replacing && settings.overwrite) {
    error = platform::file_system::CreateFile(settings.outputFile, 0, handle);
  } else if (!Replacing) {
    error = platform::file_system::OpenFile(settings.outputFile, platform::file_system::AccessMode::ReadWrite, handle);
    if (error == platform::kNoError) {
      error = PrepareAppend(handle, lineEndPending);
      if (error != platform::kNoError) platform::file_system::CloseFile(handle);
    }
  }
  if (error == platform::kNoError && Part == ListingPart::Last) {
    error = TakePartFile(handle, lineEndPending);
    if (error != platform::kNoError && Replacing) {
      Replacing = false;
      platform::file_system::DropReplacement(handle);
    } else if (error != platform::kNoError) {
      platform::file_system::CloseFile(handle);
    }
  }
  if (error != platform::kNoError) CannotCreate(error);
  Listing = ListingStream{true, platform::kNoError, lineEndPending, handle, {}};
  Listing.buffer.reserve(kBufferSize);
  ListingStage = Stage::Open;
}

const text::PathText& ListingDosPath() {
  return ListingPath;
}

void WriteListing(std::string_view text) {
  if (!Listing.open || text.empty()) return;
  if (Listing.lineEndPending) {
    Listing.buffer.append("\r\n");
    Listing.lineEndPending = false;
  }
  Listing.buffer.append(text);
  if (Listing.buffer.size() >= kBufferSize && !Flush()) WriteFailed();
}

void WriteListingLine(std::string_view text) {
  WriteListing(text);
  WriteListing("\r\n");
}

void CloseListing() {
  if (!Listing.open) return;
  bool written = Flush();
  const platform::DosError replaced = CloseAndReplace(written);
  ReleaseListingLock();
  if (written && replaced != platform::kNoError) Listing.error = replaced;
  if (!written || replaced != platform::kNoError) WriteFailed();
  ListingStage = Stage::Closed;
}

void CloseListingQuietly() {
  if (!Listing.open) return;
  Flush();
  // An appended listing keeps the entries written so far; a replacement
  // that did not get to its end leaves the old listing as it was.
  CloseAndReplace(false);
  ReleaseListingLock();
}

std::string ListingAtStop() {
  if (ListingStage == Stage::NotOpen || (ListingStage == Stage::Open && Replacing) || WritingPart) {
    return std::string(ListingPath.empty() ? RunSettings.outputFile.view() : ListingPath.view()) + " left as it was";
  }
  if (ListingStage == Stage::Open) return std::string(ListingPath) + " keeps what was written before the stop";
  return std::string(ListingPath) + " was written in full before the stop";
}

}  // namespace run_state
