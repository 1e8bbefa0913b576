// The file arguments with their base directories and match counts.
#include "select/file_args.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "select/names.h"
#include "shared/services.h"

namespace qz {

// Keeps the arguments in a global singly linked list, appended at its tail and emptied from its
// head. Each node is one block, the FileArg followed by its text.
FileArgList g_file_args;

void start_file_args() {
  for (FileArg* arg = g_file_args.head; arg != nullptr;) {
    FileArg* next = arg->next;
    // Placement new built the node in raw memory, so destruction and freeing are separate steps.
    arg->~FileArg();
    std::free(arg);
    arg = next;
  }
  g_file_args = FileArgList{};
}

void add_file_arg(const char* text, const char* base_dir) {
  const size_t length = std::strlen(text);
  void* block = checked_alloc(sizeof(FileArg) + length + 1);
  auto* arg = new (block) FileArg;
  arg->text = reinterpret_cast<char*>(arg + 1);
  std::memcpy(arg->text, text, length + 1);
  // Only the pointer is kept, so the caller's string must outlive the list.
  arg->base_dir = base_dir != nullptr ? base_dir : "";
  arg->name_part = base_name(arg->text);
  if (g_file_args.tail != nullptr) {
    g_file_args.tail->next = arg;
  } else {
    g_file_args.head = arg;
  }
  g_file_args.tail = arg;
}

FileArg* file_args() { return g_file_args.head; }

}  // namespace qz
