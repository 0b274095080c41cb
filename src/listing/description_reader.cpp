#include "listing/description_reader.h"

#include <algorithm>
#include <cstring>

namespace listing {

namespace {

constexpr char kCarriageReturn = '\r';
constexpr char kLineFeed = '\n';
constexpr char kEndOfFileMark = 0x1A;

void Start(DescriptionFile& file, platform::file_system::FileHandle handle) {
  file.handle = handle;
  file.open = true;
  file.lineFeedEndsLine = false;
  file.physicalEnd = false;
  file.position = 0;
  file.filled = 0;
  file.inMemory = false;
  file.memory = {};
}

// The next piece of a description held in memory.
bool ReadMemory(DescriptionFile& file, std::uint32_t& read) {
  read = static_cast<std::uint32_t>(std::min(file.memory.size(), file.buffer.size()));
  if (read > 0) std::memcpy(file.buffer.data(), file.memory.data(), read);
  file.memory.remove_prefix(read);
  return true;
}

// Refills an empty buffer; false at the physical end.
bool Fill(DescriptionFile& file) {
  if (file.physicalEnd) return false;
  std::uint32_t read = 0;
  auto size = static_cast<std::uint32_t>(file.buffer.size());
  const bool done = file.inMemory ? ReadMemory(file, read)
                                  : platform::file_system::ReadFile(file.handle, file.buffer.data(), size, read) ==
                                        platform::kNoError;
  if (!done || read == 0) {
    file.physicalEnd = true;
    file.position = file.filled = 0;
    return false;
  }
  file.position = 0;
  file.filled = read;
  return true;
}

// The next byte, not taken; false at the physical end.
bool Peek(DescriptionFile& file, char& c) {
  if (file.position == file.filled && !Fill(file)) return false;
  c = file.buffer[file.position];
  return true;
}

// Whether a CR comes before the file's end (its first Ctrl-Z or its
// physical end). Leaves the file ready to be read from its start: the first
// buffer load is kept when it was the only one.
bool HoldsCarriageReturn(DescriptionFile& file) {
  bool found = false;
  bool onlyFirstLoad = true;
  std::uint32_t firstLoad = 0;
  for (bool first = true; Fill(file); first = false) {
    if (first) {
      firstLoad = file.filled;
    } else {
      onlyFirstLoad = false;
    }
    const char* begin = file.buffer.data();
    const char* end = begin + file.filled;
    const char* stop = std::find_if(begin, end, [](char c) { return c == kCarriageReturn || c == kEndOfFileMark; });
    if (stop != end) {
      found = *stop == kCarriageReturn;
      break;
    }
  }
  if (onlyFirstLoad) {
    // The buffer still holds the file's first bytes (or the file is empty).
    file.position = 0;
    file.filled = firstLoad;
    file.physicalEnd = firstLoad == 0;
    return found;
  }
  std::int64_t at = 0;
  file.position = file.filled = 0;
  file.physicalEnd = platform::file_system::SeekFile(file.handle, 0, platform::file_system::SeekOrigin::Start, at) !=
                     platform::kNoError;
  return found;
}

}  // namespace

bool OpenExtractedDescription(std::string_view dosPath, DescriptionFile& file) {
  platform::file_system::FileHandle handle = 0;
  if (platform::file_system::OpenFileWithoutLinks(dosPath, handle) != platform::kNoError) return false;
  Start(file, handle);
  return true;
}

bool OpenDefaultDescription(std::string_view dosPath, DescriptionFile& file) {
  platform::file_system::FileHandle handle = 0;
  if (platform::file_system::OpenFile(dosPath, platform::file_system::AccessMode::Read, handle) != platform::kNoError)
    return false;
  Start(file, handle);
  file.lineFeedEndsLine = !HoldsCarriageReturn(file);
  return true;
}

void OpenDescriptionText(std::string_view bytes, DescriptionFile& file) {
  Start(file, 0);
  file.inMemory = true;
  file.memory = bytes;
}

bool AtDescriptionEnd(DescriptionFile& file) {
  char c = 0;
  return !Peek(file, c) || c == kEndOfFileMark;
}

text::Text ReadDescriptionLine(DescriptionFile& file) {
  text::Text line;
  char c = 0;
  while (Peek(file, c) && c != kEndOfFileMark) {
    ++file.position;
    if (c == kCarriageReturn) {
      if (Peek(file, c) && c == kLineFeed) ++file.position;
      break;
    }
    if (c == kLineFeed && file.lineFeedEndsLine) break;
    line.push_back(c);  // past 255 characters: skipped
  }
  return line;
}

void CloseDescription(DescriptionFile& file) {
  if (!file.open) return;
  if (!file.inMemory) platform::file_system::CloseFile(file.handle);
  file.open = false;
}

}  // namespace listing
