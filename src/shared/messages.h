// The catalogue of the system's fixed texts: messages, verbs, words and
// formats, by role.  Each role's longest text is noted where a display slot
// limits it.  Every text the program prints comes from here.
#pragma once

namespace qz {

// Fatal messages (no line end of their own).
enum class Fatal {
  missing_archive_name,
  missing_file_names,
  no_archive,
  temporary_file,
  duplicate_name,
  path_too_long,
  file_not_found,
  cannot_create,
  read_error,
  write_failure,
  out_of_memory,
  abort,
  cannot_make_directory,
  read_only,
  kept_archive,  // a format with one %s: the temporary file's path
  broken_archive,
  name_too_long,     // a stored name the header level cannot hold
  file_too_large,    // a file of 4 GiB or more
  busy,              // another run holds this directory's temporary names
  closed_output,     // standard output's reader has gone: no text, the run just ends
};

const char* fatal_text(Fatal message);

namespace msg {

// --- Command line ---------------------------------------------------------
inline constexpr const char* unknown_option = "Unknown option: %c\n";
inline constexpr const char* extension_question =
    "\n%s : not an .ECS archive name; change it anyway? [Y/N] ";

// --- Archive driver: headings and notices ---------------------------------
inline constexpr const char* heading_format = "%s %s\n";
inline constexpr const char* heading_listing = "Listing of archive :";
inline constexpr const char* heading_updating = "Updating archive :";
inline constexpr const char* heading_creating = "Creating archive :";
inline constexpr const char* heading_freshening = "Freshening archive :";
inline constexpr const char* heading_deleting = "Deleting from archive :";
inline constexpr const char* heading_extracting = "Extracting from archive :";
inline constexpr const char* heading_testing = "Testing archive :";
inline constexpr const char* heading_self_extracting = "Making a self-extractor of :";
inline constexpr const char* prefix_notice = "Note: the archive data begins after other data\n";
inline constexpr const char* copying = "Copying the new archive into place ...";
inline constexpr const char* copy_done = " done\n";
inline constexpr const char* seal_notice = "The archive's seal is intact\n";
// T: the entries end at a mark with more than padding or a seal behind it,
// so a damaged header may hide entries.
inline constexpr const char* data_after_end = "Data after the end of the archive : %s\n";
inline constexpr const char* moved_aside = "Moved a leftover temporary file aside to ";
inline constexpr const char* waiting_for_lock = "Waiting for another run in this directory to finish ...\n";
// The name a failed write to standard output is reported under.
inline constexpr const char* standard_output_name = "standard output";
// Between a fatal message and the name it concerns, on one line.
inline constexpr const char* fatal_name_format = " : %s";

// --- File list ------------------------------------------------------------
inline constexpr const char* not_found_line = "Not found : %s\n";

// --- Self-extractor -------------------------------------------------------
inline constexpr const char* sfx_verb = "Extract";
inline constexpr const char* sfx_bad_method = " : %s\n";
inline constexpr const char* sfx_exists_format = "\n%s : %s\n%s";
inline constexpr const char* already_exists = "already exists";  // 15
inline constexpr const char* exe_extension = ".EXE";
inline constexpr const char* sfx_name_too_long = "name too long for a level-0 header";

// --- Adding ---------------------------------------------------------------
inline constexpr const char* add_verb = "Adding";                  // 8
inline constexpr const char* ratio_long = " %3u%%\n";              // 13
inline constexpr const char* ratio_normal = " %3u%%\n";            // 11, ends the line
inline constexpr const char* delete_verb = "Delete";               // 7
// Files the archive format cannot describe are left out (and, for M, kept).
inline constexpr const char* too_large_to_add = "not added: 4 GiB or more";
inline constexpr const char* name_too_long_to_add = "not added: name too long for the header level";
// M leaves a collected file on the disk when the new archive does not hold
// exactly it: the file's name, then why.
inline constexpr const char* not_moved_format = "Not moved : %s (%s)\n";
inline constexpr const char* not_moved_changed = "it changed after it was read";
inline constexpr const char* not_moved_differs = "the archive keeps another copy";

// --- Extracting, printing, testing ----------------------------------------
inline constexpr const char* unknown_method = "unknown method";            // 15
inline constexpr const char* hidden_skipped = "hidden/system";             // 17
inline constexpr const char* no_crc = "no CRC to check";                   // 21
inline constexpr const char* directory_question_format = "\n%s : %s";    // 9
inline constexpr const char* directory_question = "make directory? [Y/N] ";  // 22
inline constexpr const char* overwrite_question_format = "\n%s %s";      // 7
inline constexpr const char* overwrite_question = "overwrite? [Y/N] ";   // 17
inline constexpr const char* same_or_newer = "same or newer file exists";  // 26
inline constexpr const char* read_only_file = "read-only";                 // 10
inline constexpr const char* directory_exists = "a directory of that name exists";  // 38
inline constexpr const char* numbered_suffix = ".%03d";                   // 5
inline constexpr const char* no_free_name = "no free numbered name";     // 24
inline constexpr const char* disk_full = "disk full";                     // 9
inline constexpr const char* crc_error_line = "\rbad CRC\n";              // CR, 7, LF
inline constexpr const char* delete_question = "Delete? ";               // 9
inline constexpr const char* continue_question = "Continue? [Y/N] ";     // 18
inline constexpr const char* extract_verb = "Extract";                    // 8
inline constexpr const char* print_verb = "Print";                        // 7
inline constexpr const char* test_verb = "Test";                          // 7
inline constexpr const char* tested_word = "OK";                          // 6
inline constexpr const char* extracted_word = "OK";                       // 7
inline constexpr const char* print_header = "\r\n<< %s >>\r\n\r\n";
// A stored path that leaves no file name once made safe (empty, "..", "/").
inline constexpr const char* no_file_name = "no file name";           // 15
// Two entries whose stored paths make one output name: the later one's
// path, then the path of the entry that made the file.
inline constexpr const char* same_output_name = "%s : same output name as %s\n";
inline constexpr const char* name_taken = "name taken";               // 15

// --- Listing --------------------------------------------------------------
inline constexpr const char* list_heading_1 =
    " Name          Original    Packed  Ratio    Date     Time    Attr Method  CRC\n";
inline constexpr const char* list_heading_2 =
    "-------------- --------- --------- ------ -------- -------- ---- ----- ----\n";
inline constexpr const char* list_rule =
    "-------------- --------- --------- ------ -------- --------\n";
inline constexpr const char* list_no_entries = "no entries\n";
inline constexpr const char* list_count_format = "   %3d ";
inline constexpr const char* list_count_word = "files  ";  // 7

// --- Per-file lines and progress ------------------------------------------
inline constexpr const char* normal_line = "\r%-8s%-14s";   // 12, begins with CR
inline constexpr const char* long_line = "\r%-8s";          // 8 (the name is on the header)
inline constexpr const char* counter_format = "%3u";        // 3
inline constexpr const char* total_format = "/%u";          // 3
inline constexpr const char* long_name_format = " %s\n";    // 5
inline constexpr const char* log_format = "%s\n";           // 3
inline constexpr const char* normal_result = " %s\n";       // 12
inline constexpr const char* long_result = " %s\n";         // 9
inline constexpr const char* report_verb = "Skipped";       // 7
inline constexpr const char* report_format = " %s\n";       // 5
inline constexpr const char* list_format = "%-8s%s";        // 6
inline constexpr const char* list_log_format = "%s\n";      // 3
inline constexpr const char* rename_separator = " -> ";     // 4
// The coders tick with the byte 0; it is drawn as a blank over its dot, as
// a console shows that byte.
inline constexpr char coder_mark_shown = ' ';
// The accepted answer of a question, echoed.
inline constexpr const char* answer_echo = "%c\n";

}  // namespace msg
}  // namespace qz
