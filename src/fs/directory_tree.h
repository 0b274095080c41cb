// The sorted list of a start directory and every directory below it, in
// byte order of the path text (C:\ < C:\AB\ < C:\A\ < C:\A\X\ < C:\B\), so a
// walk from the last node back meets every directory before its parent.
//
// The walk enters neither a directory reached through a symbolic link nor
// one on another file system than the directory it started from.
#pragma once

#include <cstdint>

#include "text/short_string.h"

namespace fs {

struct ListNode {
  ListNode* next = nullptr;
  ListNode* previous = nullptr;
  void* element = nullptr;
};

struct SortedList {
  std::uint16_t elementSize = 0;
  ListNode* first = nullptr;
  ListNode* cursor = nullptr;
  ListNode* last = nullptr;
  std::uint16_t count = 0;
};

struct DirectoryTree {
  SortedList list;
  text::PathText path;
  std::uint16_t count = 0;
  // The host device of the walk's start directory: the walk stays on it.
  std::uint64_t device = 0;
  bool deviceKnown = false;
};

void ListInit(SortedList& list, std::uint16_t elementSize);
// Declines silently when less than element size + 1024 bytes of heap are
// free in all. An element equal to one already there goes before it.
void ListAdd(SortedList& list, const void* element);
void ListFree(SortedList& list);

// The directory must end in "\"; the caller sets count to 0 first.
void WalkDirectories(const text::PathText& directory, DirectoryTree& tree, std::uint16_t& count);
void TreeReset(DirectoryTree& tree);
void TreeFirst(DirectoryTree& tree);
void TreeNext(DirectoryTree& tree);

// The element of a node as the path text it holds.
text::PathText NodePath(const ListNode& node);

}  // namespace fs
