/*
 * Remembers the most recently taken child: its tool, result and running time. A start is held by
 * slot until NoteChildTaken matches it, moves it into the single last record and drops it. This
 * state is static and has no lock, so calls must not overlap between threads.
 */
#include "platform/child_record.h"

#include <ctime>
#include <map>

#include "platform/child_confinement.h"

namespace platform {

namespace {

struct Pending {
  std::string tool;
  timespec start{};
};

std::map<int, Pending> Starting;
ChildRecord Last;

double SecondsSince(const timespec& start) {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  // The nanosecond part may be negative: from 1.9 s to 3.1 s is 2 - 0.8 = 1.2.
  return static_cast<double>(now.tv_sec - start.tv_sec) + static_cast<double>(now.tv_nsec - start.tv_nsec) / 1e9;
}

}  // namespace

void ForgetLastChild() {
  Last = {};
}

const ChildRecord& LastChild() {
  return Last;
}

void NoteChildStart(int slot, const std::string& tool) {
  Pending& pending = Starting[slot];
  pending.tool = tool;
  clock_gettime(CLOCK_MONOTONIC, &pending.start);
}

void NoteChildTaken(int slot, std::uint16_t result, bool started) {
  Last = {};
  Last.present = true;
  Last.started = started;
  Last.result = result;
  const auto found = Starting.find(slot);
  if (found != Starting.end()) {
    Last.tool = found->second.tool;
    if (started) Last.seconds = SecondsSince(found->second.start);
    Starting.erase(found);
  }
}

std::string ConfinementInUse() {
  return LandlockAbi() > 0 ? "landlock" : "none";
}

}  // namespace platform
