/*
 * Collects listing text in one shared stream and writes it out when 4096 bytes or more have
 * gathered, or at close. A failed write sets a flag that stays until the next OpenListing, so
 * later flushes write nothing more. WriteListing and CloseListing turn that failure into a fatal
 * error, while the quiet close drops it.
 */
#include "app/listing_file.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>

#include "app/fatal_error.h"
#include "app/settings.h"
#include "archive/dos_operations.h"
#include "platform/files.h"

namespace app {

namespace {

constexpr std::int64_t kEndOfFileWindow = 128;
constexpr char kCtrlZ = 0x1A;
constexpr std::size_t kBufferSize = 4096;

struct ListingStream {
  bool open = false;
  bool failed = false;
  platform::FileHandle handle = 0;
  std::string buffer;
};

ListingStream Listing;

bool Flush() {
  if (Listing.buffer.empty() || Listing.failed) return !Listing.failed;
  std::uint32_t written = 0;
  auto count = static_cast<std::uint32_t>(Listing.buffer.size());
  platform::DosError error = platform::WriteFile(Listing.handle, Listing.buffer.data(), count, written);
  // A short write without an error code, as on a full disk, counts as a failure too.
  if (error != platform::kNoError || written != count) Listing.failed = true;
  Listing.buffer.clear();
  return !Listing.failed;
}

// Positions the stream for appending: at the first Ctrl-Z of the last 128
// bytes, cutting the file there, or else at its end.
bool CutAtEndOfFileMark(platform::FileHandle handle) {
  std::int64_t size = 0;
  if (platform::GetFileSize(handle, size) != platform::kNoError) return false;
  // A file under 128 bytes is read from its start: size 50 gives start 0 and a read of 50.
  std::int64_t start = std::max<std::int64_t>(0, size - kEndOfFileWindow);
  std::int64_t position = 0;
  if (platform::SeekFile(handle, start, platform::SeekOrigin::Start, position) != platform::kNoError) return false;
  std::array<char, kEndOfFileWindow> tail{};
  std::uint32_t read = 0;
  if (platform::ReadFile(handle, tail.data(), static_cast<std::uint32_t>(size - start), read) != platform::kNoError) {
    return false;
  }
  auto mark = std::find(tail.begin(), tail.begin() + read, kCtrlZ);
  if (mark == tail.begin() + read) {
    return platform::SeekFile(handle, 0, platform::SeekOrigin::End, position) == platform::kNoError;
  }
  // With size 1000 the window starts at 872, so a mark at index 100 of the tail cuts the file at
  // 972.
  std::int64_t cut = start + (mark - tail.begin());
  // A write of zero bytes is the DOS way to end a file at the current position.
  std::uint32_t written = 0;
  return platform::SeekFile(handle, cut, platform::SeekOrigin::Start, position) == platform::kNoError &&
         platform::WriteFile(handle, nullptr, 0, written) == platform::kNoError;
}

}  // namespace

void OpenListing() {
  Settings& settings = RunSettings;
  // A missing file cannot be opened for appending, so the shared setting itself is switched to
  // overwrite.
  if (!archive::FileExists(settings.outputFile)) settings.overwrite = true;
  platform::FileHandle handle = 0;
  bool opened = false;
  if (settings.overwrite) {
    opened = platform::CreateFile(settings.outputFile, 0, handle) == platform::kNoError;
  } else if (platform::OpenFile(settings.outputFile, platform::AccessMode::ReadWrite, handle) == platform::kNoError) {
    opened = CutAtEndOfFileMark(handle);
    if (!opened) platform::CloseFile(handle);
  }
  if (!opened) FatalError("Can NOT create Description file");
  Listing = ListingStream{true, false, handle, {}};
  Listing.buffer.reserve(kBufferSize);
}

void WriteListing(std::string_view text) {
  if (!Listing.open) return;
  Listing.buffer.append(text);
  if (Listing.buffer.size() >= kBufferSize && !Flush()) FatalError("Can NOT write Description file");
}

void WriteListingLine(std::string_view text) {
  WriteListing(text);
  WriteListing("\r\n");
}

void CloseListing() {
  if (!Listing.open) return;
  // The result is kept and the stream closed before FatalError, so the exit clean-up finds nothing
  // open.
  bool written = Flush();
  CloseListingQuietly();
  if (!written) FatalError("Can NOT write Description file");
}

void CloseListingQuietly() {
  if (!Listing.open) return;
  // Writes nothing after CloseListing, whose flush has emptied the buffer already.
  Flush();
  platform::CloseFile(Listing.handle);
  Listing.open = false;
}

}  // namespace app
