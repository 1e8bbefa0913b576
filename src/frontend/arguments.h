// The argument phase: where tokens come from, what each one is, and the
// rules applied once every token has been read.
#pragma once

#include <string>

namespace qz {

namespace platform { class Stream; }

// The four sources of tokens, read in this order: the default-options
// value, an open response file, the command line, the redirected-input list.
struct ArgumentSources {
  std::string default_options;  // tokens are cut out of it in place
  size_t default_at = 0;
  bool default_open = false;
  platform::Stream* response = nullptr;
  int argc = 0;
  char** argv = nullptr;
  int next_arg = 1;  // the program's own name is not an argument
  bool from_command_line = false;  // the token last taken is an argument
  platform::Stream* redirected = nullptr;
};

// The next token from the first source that still has one; null when every
// source is exhausted.  A token from a response file sets names_from_list.
char* next_token(ArgumentSources& sources);

// Classifies one token (an option, a response file, the command, the archive
// name, a base directory or a file argument) and acts on it.  The token may
// be changed in place.
void classify_token(char* token, ArgumentSources& sources);

// The letters of one option argument (the text after its prefix character).
// May end the process: the usage text for '?', status 2 for an unknown letter.
void parse_options(const char* text);

// The next name of a response file or of redirected input (names end at any
// byte of 32 or less), or null at its end, when the stream has been closed.
// The name lives in the shared 4096-byte header buffer until the next call.
char* read_list_name(platform::Stream* stream);

// The rules after the last token: the usage text, the missing archive name
// or file names, the "+" pattern, the old method's header level.
void finish_arguments();

// Normalises archive_name: '/' separators, the default extension, and the
// question when a changing command names a file with another extension.
void apply_archive_name_rules();
// True when the name ends in the default extension ".ECS", in any case.
bool ends_in_default_extension(const std::string& name);

}  // namespace qz
