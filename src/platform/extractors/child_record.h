// What the last extractor child taken by the run did: the host tool it
// ran, how it ended and how long it took, kept for the run's report.
//
// "Last" is the child of the most recent ExecProgram or WaitProgram (a
// child ended by EndProgram was never taken by the run); the per-file loop
// forgets it before each extraction, so an extraction that started no
// child leaves it empty. The seconds run from the child's start to the end
// of the wait that took its result.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform::extractors {

struct ChildRecord {
  bool present = false;      // a program was asked for since the last forget
  bool started = false;      // it ran; else `result` is the DOS error
  std::string tool;          // host path of the program run
  std::size_t patterns = 0;  // the patterns it was given, as it was given them
  std::uint16_t result = 0;  // as ExecProgram gives it
  double seconds = 0;
  bool reachedCap = false;  // it left a file as long as LUMVEK_EXTRACT_BYTES
};

// Whether the children are looked at for the record at all: the look at
// the folder each leaves costs a directory read per child, which only the
// report needs.
void SetChildRecording(bool on);

void ForgetLastChild();
const ChildRecord& LastChild();

// For program_exec.cpp: a slot's child is about to start (or could not:
// `tool` empty), and it was taken with this result.
void NoteChildStart(int slot, const std::string& tool, std::size_t patterns);
// `hostDirectory` is the folder the child wrote into.
void NoteChildTaken(int slot, std::uint16_t result, bool started, const std::string& hostDirectory);

// Whether extractor children run under Landlock today ("landlock") or
// unconfined ("none").
std::string ConfinementInUse();

}  // namespace platform::extractors
