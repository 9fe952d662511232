// The open-file dialog without a display: a small stand-in for the common
// dialog in which a user picks a file. It is a dialog of the headless layer
// like any other (template kvFileDialogId, "Open"), so the scripted runner
// plays it: a script types the file's name into kvFileDialogName and
// presses OK, or presses Cancel.
//
//   dialog Open
//   text 1152 orders.txt
//   ok
//
// The name may be a whole path or a name in the initial directory; "\" in
// it is read as "/". OK checks the name as the request's flags ask (the
// directory exists, the file exists) and, when a check fails, says why in a
// message box and stays open, as the real dialog does; the caller then gets
// a cancel when the script ends with the dialog still open.
#pragma once

#include "platform/headless/headless_dialog.h"

// The template and its controls (ids of the common dialog's own).
enum : uint16_t {
  kvFileDialogId = 1536,       // "Open"
  kvFileDialogName = 1152,     // edit: the file name
  kvFileDialogTypes = 1136,    // combo box: the filter's descriptions
  kvFileDialogDirectory = 1088 // static: the directory names are taken in
};

// Flags of a request (the values callers pass as on Windows).
enum : uint32_t {
  kvOfnHideReadOnly = 0x4,
  kvOfnPathMustExist = 0x800,
  kvOfnFileMustExist = 0x1000,
};

struct KvOpenFileName {
  KvWindow* owner;                       // may be null
  const char* title;                     // the window's text; null: "Open"
  // Pairs of a description and its patterns, each zero-terminated, ended
  // by an empty description: "Text Files\0*.txt\0All Files\0*.*\0". Null:
  // none. Only the descriptions are shown.
  const char* filter;
  const unsigned char* initialDirectory;  // null or empty: the current directory
  unsigned char* file;                    // receives the chosen path
  uint32_t fileBytes;                     // its size, the terminating zero included
  uint32_t flags;
};

// Shows the dialog. Nonzero when the user chose a file: its full path is
// then in request->file. Zero when the user cancelled, or the dialog could
// not be shown (no script for it), or the request is unusable (no buffer).
KV_HEADLESS_API int kvGetOpenFileName(KvOpenFileName* request);
