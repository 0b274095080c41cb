// The directory tree. Decisions of this module:
// - ListAdd keeps the list's order and its rule that an equal element goes
//   before the one already there, but appends at once when the new element
//   sorts after the last one, so building a tree in walk order does not
//   cost a pass over the list for every directory found in order.
// - The walk enters no directory reached through a symbolic link and none
//   on another file system than the start directory, and no directory
//   whose path would pass 79 characters: a cut path names another
//   directory, and walking that one again would never end.
// - TreeReset frees whatever nodes the list holds, so a tree whose walk
//   recorded nodes but counted none leaks nothing.
#include "fs/directory_tree.h"

#include <algorithm>
#include <cstring>

#include "dos_path/path_helpers.h"
#include "fs/work_directory.h"
#include "platform/file_system/directory_search.h"
#include "platform/file_system/walk_limits.h"
#include "platform/process/heap.h"

namespace fs {

namespace {

using text::PathText;

constexpr std::uint16_t kPathElementSize = 80;
constexpr std::size_t kFreeReserve = 1024;
static_assert(sizeof(text::PathText) == kPathElementSize, "a path element is a length byte and 79 characters");

int CompareElements(const SortedList& list, const void* a, const void* b) {
  if (list.elementSize == kPathElementSize) {
    text::PathText first;
    text::PathText second;
    std::memcpy(static_cast<void*>(&first), a, kPathElementSize);
    std::memcpy(static_cast<void*>(&second), b, kPathElementSize);
    return text::CompareText(first.view(), second.view());
  }
  // Any other element: a length byte, then its characters.
  const auto* x = static_cast<const unsigned char*>(a);
  const auto* y = static_cast<const unsigned char*>(b);
  std::size_t room = list.elementSize > 0 ? list.elementSize - 1u : 0u;
  std::string_view first(reinterpret_cast<const char*>(x + 1), std::min<std::size_t>(x[0], room));
  std::string_view second(reinterpret_cast<const char*>(y + 1), std::min<std::size_t>(y[0], room));
  return text::CompareText(first, second);
}

void LinkBefore(SortedList& list, ListNode* node, ListNode* at) {
  node->next = at;
  node->previous = at->previous;
  if (at->previous != nullptr) at->previous->next = node;
  at->previous = node;
  if (list.first == at) list.first = node;
}

void LinkAfter(ListNode* node, ListNode* at) {
  node->previous = at;
  node->next = at->next;
  if (at->next != nullptr) at->next->previous = node;
  at->next = node;
}

// The directory a walk goes on with: expanded, with its backslash, and
// only when it fits a DOS path whole.
bool SubdirectoryPath(std::string_view directory, std::string_view name, text::PathText& sub) {
  text::Text joined = dos_path::AddTrailingBackslash(text::Text(directory) + name);
  if (joined.size() > text::PathText::kCapacity) return false;
  sub = dos_path::ExpandPath(joined);
  return true;
}

}  // namespace

void ListInit(SortedList& list, std::uint16_t elementSize) {
  list = SortedList{};
  list.elementSize = elementSize;
}

void ListAdd(SortedList& list, const void* element) {
  if (platform::process::TotalFree() < list.elementSize + kFreeReserve) return;
  void* block = platform::process::HeapAllocate(list.elementSize);
  if (block == nullptr) return;
  auto* node = static_cast<ListNode*>(platform::process::HeapAllocate(sizeof(ListNode)));
  if (node == nullptr) {
    platform::process::HeapRelease(block, list.elementSize);
    return;
  }
  std::memcpy(block, element, list.elementSize);
  *node = ListNode{nullptr, nullptr, block};

  if (list.first == nullptr) {
    list.first = node;
    list.last = node;
  } else if (CompareElements(list, list.last->element, block) < 0) {
    LinkAfter(node, list.last);
  } else {
    ListNode* stop = list.first;
    while (stop->next != nullptr && CompareElements(list, stop->element, block) < 0) stop = stop->next;
    if (CompareElements(list, stop->element, block) < 0) {
      LinkAfter(node, stop);
    } else {
      LinkBefore(list, node, stop);
    }
  }
  while (list.last->next != nullptr) list.last = list.last->next;
  list.cursor = node;
  ++list.count;
}

void ListFree(SortedList& list) {
  ListNode* node = list.first;
  while (node != nullptr) {
    ListNode* next = node->next;
    platform::process::HeapRelease(node->element, list.elementSize);
    platform::process::HeapRelease(node, sizeof(ListNode));
    node = next;
  }
  ListInit(list, list.elementSize);
}

text::PathText NodePath(const ListNode& node) {
  text::PathText path;
  std::memcpy(static_cast<void*>(&path), node.element, kPathElementSize);
  return path;
}

void WalkDirectories(const text::PathText& directory, DirectoryTree& tree, std::uint16_t& count) {
  if (count == 0) {
    ListInit(tree.list, kPathElementSize);
    text::PathText start = dos_path::ExpandPath(dos_path::AddTrailingBackslash(directory));
    ListAdd(tree.list, &start);
    count = 1;
    tree.device = 0;
    tree.deviceKnown = platform::file_system::DirectoryDevice(dos_path::StripTrailingBackslash(start), tree.device);
  }
  platform::file_system::SearchRecord search;
  text::Text pattern = dos_path::AddTrailingBackslash(directory) + "*.*";
  for (platform::DosError found = platform::file_system::FindFirst(pattern, platform::kAttrDirectory, search);
       found == platform::kNoError; found = platform::file_system::FindNext(search)) {
    if ((search.attribute & platform::kAttrDirectory) == 0) continue;
    if (search.name.find(WorkDirName.view()) != std::string::npos) continue;
    if (!search.name.empty() && search.name.front() == '.') continue;
    text::PathText sub;
    if (!SubdirectoryPath(directory, search.name, sub)) continue;
    if (!tree.deviceKnown ||
        !platform::file_system::IsPlainDirectoryOn(dos_path::StripTrailingBackslash(sub), tree.device))
      continue;
    ++count;
    ListAdd(tree.list, &sub);
    WalkDirectories(sub, tree, count);
  }
}

void TreeReset(DirectoryTree& tree) {
  if (tree.count > 0 || tree.list.first != nullptr) ListFree(tree.list);
  tree.count = 0;
  tree.path = dos_path::ExpandPath("\\.");
  ListInit(tree.list, kPathElementSize);
}

namespace {

void Deliver(DirectoryTree& tree, const ListNode& node) {
  tree.path = dos_path::ExpandPath(NodePath(node));
  tree.list.cursor = node.next;
  tree.count = tree.list.count;
  if (tree.path.empty() || tree.path.back() != '\\') tree.path.push_back('\\');
}

}  // namespace

void TreeFirst(DirectoryTree& tree) {
  tree.count = 0;
  if (!dos_path::DirectoryExists(tree.path)) tree.path = "\\";
  WalkDirectories(tree.path, tree, tree.count);
  if (tree.list.first == nullptr) {
    tree.path.clear();
    return;
  }
  Deliver(tree, *tree.list.first);
}

void TreeNext(DirectoryTree& tree) {
  if (tree.count == 0 || tree.list.first == nullptr || tree.list.cursor == nullptr) {
    tree.path.clear();
    return;
  }
  Deliver(tree, *tree.list.cursor);
}

}  // namespace fs
